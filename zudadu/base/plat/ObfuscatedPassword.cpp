#include "zudadu/base/plat/ObfuscatedPassword.h"

#include "zudadu/base/crypto/Des.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <climits>
#include <cstring>

namespace plat {

namespace {

const unsigned char kObfuscationKey[8] = {0x3c, 0xa7, 0x19, 0xe4, 0x52, 0x8b, 0xd6, 0x0f};
const char kUtf8Marker[4] = {'U', 'T', 'F', '8'};

} // namespace

void obfuscatePasswd(MBuf<unsigned char>& out, const char* text) {
  // Set ahead of the null exit, so an empty result is marked as well.
  out.setSecure(true);
  if (!text) {
    out.adopt(0, nullptr);
    return;
  }
  const size_t len = strlen(text);
  // Leaves room in an int for up to 7 padding bytes and the 4 marker bytes.
  if (len > (size_t)INT_MAX - 16) throw Exception("obfuscatePasswd: password too long");
  bool highBytes = false;
  for (size_t i = 0; i < len; i++)
    if ((unsigned char)text[i] >= 0x80) highBytes = true;
  // Rounds up to whole blocks: 8 bytes stay 8, 9 become 16. A length that is already a multiple of
  // 8 gets no zero byte, so the decoder adds its own terminator.
  int padded = len == 0 ? 8 : (int)((len + 7) / 8 * 8);
  MBuf<unsigned char> buf(padded + (highBytes ? 4 : 0));
  buf.setSecure(true);
  memset(buf.data(), 0, (size_t)buf.length());
  memcpy(buf.data(), text, len);

  crypto::DesKeySchedule ks;
  crypto::desSetKeyEncrypt(ks, kObfuscationKey);
  for (int i = 0; i < padded; i += 8) crypto::desCryptBlock(ks, buf.data() + i, buf.data() + i);
  crypto::desClearKey(ks);
  if (highBytes) memcpy(buf.data() + padded, kUtf8Marker, 4);
  out = std::move(buf);
}

void deobfuscatePasswd(String& out, int length, const unsigned char* data) {
  if (length <= 0 || !data) {
    out.replaceBuf(nullptr);
    return;
  }
  // Whole blocks leave remainder 0 and the marker makes it 4, as in 8 + 4 = 12. Another ending
  // with remainder 4 is not stripped and fails the next check.
  if (length % 8 == 4 && memcmp(data + length - 4, kUtf8Marker, 4) == 0) length -= 4;
  if (length % 8 != 0) throw Exception("bad obfuscated password length");

  char* plain = (char*)safeMalloc((size_t)length + 1);
  crypto::DesKeySchedule ks;
  crypto::desSetKeyDecrypt(ks, kObfuscationKey);
  for (int i = 0; i < length; i += 8)
    crypto::desCryptBlock(ks, data + i, (unsigned char*)plain + i);
  crypto::desClearKey(ks);
  plain[length] = 0;
  // The padding ends the text; wipe whatever follows the first zero so
  // that String's release wipe (which stops there) leaves nothing behind.
  size_t textLen = strlen(plain);
  secureZero(plain + textLen, (size_t)length - textLen);
  // The allocated block is handed over to out, so it is not freed here.
  out.replaceBuf(plain);
}

void deobfuscatePasswd(String& out, const MBuf<unsigned char>& data) {
  deobfuscatePasswd(out, data.length(), data.data());
}

void readObfPasswd(String& out, rdr::InStream& in) {
  int len = in.readU16();
  // Checked before anything is allocated or read from the field's bytes.
  if (len > MaxObfPasswdLength) throw Exception("readObfPasswd: password too long");
  MBuf<unsigned char> buf(len);
  buf.setSecure(true);
  if (len > 0) in.readBytes(buf.data(), len);
  deobfuscatePasswd(out, buf);
}

void writeObfPasswd(rdr::OutStream& out, const char* text) {
  MBuf<unsigned char> buf;
  obfuscatePasswd(buf, text);
  // The marker counts towards the limit: with high bytes, 504 + 4 = 508 fits but 512 + 4 = 516
  // does not.
  if (buf.length() > MaxObfPasswdLength) throw Exception("writeObfPasswd: password too long");
  out.writeU16((uint16_t)buf.length());
  if (buf.length() > 0) out.writeBytes(buf.data(), buf.length());
}

} // namespace plat
