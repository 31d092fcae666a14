#pragma once
// Obfuscated password fields: a password stored in a settings value or a
// byte stream is kept DES-encrypted under a fixed key so that it cannot be
// read at a glance. This is obfuscation, not protection.
//
// Form: the password's bytes, zero-padded to a multiple of 8 (at least 8),
// each 8-byte block encrypted (ECB); when any byte is 0x80 or above, the
// four bytes "UTF8" follow unencrypted. Stream field: a 16-bit big-endian
// length (at most 512) and that many bytes of the obfuscated form.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}

namespace plat {

enum { MaxObfPasswdLength = 512 };

// out (made secure) receives the obfuscated form; a null text leaves it
// empty.
void obfuscatePasswd(MBuf<unsigned char>& out, const char* text);

// The password back from its obfuscated form. Empty data gives a null out.
// A length that is not a multiple of 8 (after dropping a "UTF8" ending)
// throws plat::Exception "bad obfuscated password length", out unchanged.
void deobfuscatePasswd(String& out, const MBuf<unsigned char>& data);
void deobfuscatePasswd(String& out, int length, const unsigned char* data);

// Reads the stream field; a length above 512 throws "readObfPasswd:
// password too long".
void readObfPasswd(String& out, rdr::InStream& in);
// Writes the stream field; an obfuscated form above 512 bytes throws
// "writeObfPasswd: password too long" and writes nothing.
void writeObfPasswd(rdr::OutStream& out, const char* text);

} // namespace plat
