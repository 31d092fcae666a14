// The data the build draws and generates for the program: every image
// decodes under its name, and the key resource holds the two labelled keys.
#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/zududi/NamedImage.h"

#include <cstring>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SetupResources, EveryImageDecodes) {
  std::vector<std::string> names = {
    "eyeOpen@2x", "eyeClosed@2x", "copyToClipboard@2x", "copiedToClipboard@2x",
    "ravazidedoraror", "quzconnectbanner@2x", "vuzozudor@2x", "quzviewer@2x",
    "quzconnect@2x", "bluebtnbg@2x", "graybtnbg@2x", "whitebtnbg@2x", "off-checkbox@2x",
    "on-checkbox@2x", "off-radio@2x", "on-radio@2x", "statusError@2x", "statusWarning@2x",
    "statusInfo@2x", "statusQuestion@2x", "statusPrivate@2x", "infoframe_success@2x",
    "infoframe_warning@2x", "infoframe_error@2x", "infoframe_locked@2x", "infoframe_notify@2x",
    "infoframe_preference@2x", "infoframe_default@2x"};
  for (int i = 0; i < 12; i++) {
    char n[32];
    snprintf(n, sizeof(n), "spinner%02d", i);
    names.push_back(n);
    snprintf(n, sizeof(n), "spinnerblack%02d", i);
    names.push_back(n);
  }
  EXPECT_EQ(52u, names.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    plat::Resource r = plat::getResource((name + ".png").c_str());
    ASSERT_NE(nullptr, r.data);
    EXPECT_EQ(0, memcmp(r.data, "\x89PNG\r\n\x1a\n", 8));
    // The loader finds the plain name and its double-resolution variant.
    std::string plain = name.substr(0, name.find('@'));
    EXPECT_NO_THROW(zududi::NamedImageLoader(plain.c_str(), fb::Size(), true));
  }
}

TEST(SetupResources, CloudConfigurationKeys) {
  plat::Resource r = plat::getResource("CloudConfigKeys.txt");
  ASSERT_NE(nullptr, r.data);
  std::string text((const char*)r.data, r.size);
  size_t pos = 0;
  for (const char* label : {"RoduzeVazizi-Live", "RoduzeVazizi-Integration"}) {
    SCOPED_TRACE(label);
    std::string head = std::string(label) + ":\n";
    ASSERT_EQ(head, text.substr(pos, head.size()));
    pos += head.size();
    size_t end = text.find("-----END PUBLIC KEY-----\n", pos);
    ASSERT_NE(std::string::npos, end);
    std::string pem = text.substr(pos, end + 25 - pos);
    EXPECT_EQ(451u, pem.size());
    EXPECT_EQ(0u, pem.find("-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8A"));
    // Base64 in lines of 64 characters.
    size_t line = pem.find('\n') + 1;
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ('\n', pem[line + 64]) << i;
      line += 65;
    }
    pos = end + 25;
    ASSERT_EQ('\n', text[pos]);
    pos++;
  }
  EXPECT_EQ(text.size(), pos);
}

} // namespace
