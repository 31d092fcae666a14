// The data the build draws and generates for the program: every image
// decodes under its name, the images at the normal density are made at
// build time with the pixels the program would scale them to, and the key
// resource holds the two labelled keys.
#include "libs/qnSetup/Page.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/zududi/NamedImage.h"
#include "zudadu/base/zududi/PngFile.h"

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

// At the normal density the images of the first pages come ready at their
// size ("<name><w>x<h>.png", made at build time; the banner at the size
// the dialog gives it at the normal text size): the lookup takes them,
// and their pixels are those the program gets by scaling the
// double-resolution image (or, for the window icon's sizes, the icon)
// itself.
TEST(SetupResources, NormalDensityImagesAreMadeAtBuildTime) {
  plat::ConfigParameter* ppmm = plat::Configuration::global()->findOrThrow("ppmm");
  ASSERT_TRUE(plat::Configuration::global()->set("ppmm", "4", 30));
  struct Case {
    const char* name;
    const char* source;  // the image the program would scale
    fb::Size size;       // (0, 0): natural
  };
  const Case cases[] = {
    {"quzconnectbanner", "quzconnectbanner@2x", fb::Size()},
    {"bluebtnbg", "bluebtnbg@2x", fb::Size()},
    {"graybtnbg", "graybtnbg@2x", fb::Size()},
    {"whitebtnbg", "whitebtnbg@2x", fb::Size()},
    {"off-checkbox", "off-checkbox@2x", fb::Size()},
    {"on-radio", "on-radio@2x", fb::Size()},
    {"quzviewer", "quzviewer@2x", fb::Size()},
    {"statusWarning", "statusWarning@2x", fb::Size()},
    {"infoframe_default", "infoframe_default@2x", fb::Size()},
    {"ravazidedoraror", "ravazidedoraror", fb::Size(16, 16)},
    {"ravazidedoraror", "ravazidedoraror", fb::Size(48, 48)},
    // The banner at the size the dialog asks for at the normal text size.
    {"quzconnectbanner", "quzconnectbanner@2x", qnSetup::bannerSize()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size.width));
    plat::Resource src = plat::getResource((std::string(c.source) + ".png").c_str());
    ASSERT_NE(nullptr, src.data);
    zududi::PngFile png(src.size, src.data, true, c.source);
    fb::Size size = c.size;
    if (size == fb::Size()) size = fb::Size(png.size().width / 2, png.size().height / 2);
    std::string ready = std::string(c.name) + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + ".px";
    ASSERT_NE(nullptr, plat::getResource(ready.c_str()).data) << ready;

    zududi::NamedImageLoader loader(c.name, c.size, true);
    ASSERT_TRUE(loader.size() == size);
    fb::ManagedPixelBuffer got(&loader);
    zududi::ScaledImageLoader scaled(&png, size);
    fb::ManagedPixelBuffer want(&scaled);
    ASSERT_TRUE(got.getPF().equal(want.getPF()));
    int wrong = 0;
    for (int y = 0; y < size.height; y++)
      for (int x = 0; x < size.width; x++)
        wrong += got.getPixel(fb::Point(x, y)) != want.getPixel(fb::Point(x, y));
    EXPECT_EQ(0, wrong);
  }
  ppmm->unsetParam(30, false);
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
