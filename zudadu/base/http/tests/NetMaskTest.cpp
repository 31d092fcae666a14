#include "zudadu/base/http/NetMask.h"
#include "zudadu/base/io/IpInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using http::NetMask;

// The text form of a parsed mask, or "!" and the error message.
std::string parsed(const char* text) {
  NetMask m;
  try {
    m.parse(text);
  } catch (NetMask::Exception& e) {
    EXPECT_STREQ("", e.typeName) << text;
    return std::string("!") + e.message;
  }
  return m.toString().c_str();
}

TEST(NetMask, ParsesAndPrintsEachForm) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
    {"192.168.1.7/24", "192.168.1.0/24"},
    {"10.0.0.0/8", "10.0.0.0/8"},
    {"10.0.0.0/255.0.0.0", "10.0.0.0/8"},
    {"10.9.8.7/255.0.255.0", "10.0.8.0/255.0.255.0"},
    {"10.0.0.0/255.255", "10.0.0.0/16"},  // short mask form, zero-filled
    {"10", "10.0.0.0"},
    {"192.168", "192.168.0.0"},
    {"192.168.1.7", "192.168.1.7"},
    {"192.168.1.7/32", "192.168.1.7"},
    {"1.2.3.4/0", "0.0.0.0/0"},
    {"172.16.0.0/12", "172.16.0.0/12"},
    {"fe80::1/10", "fe80::/10"},
    {"2001:db8::1/64", "2001:db8::/64"},
    {"::1", "::1"},
    {"[::1]/128", "::1"},
    {"2001:db8::/ffff:ffff::", "2001:db8::/32"},
    {"", ""},
    // Errors.
    {"10.0.0.0/33", "!Bad IP mask"},
    {"10.0.0.0/", "!Bad IP mask"},
    {"10.0.0.0/-1", "!Bad IP mask"},
    {"10.0.0.0/8x", "!Bad IP mask"},
    {"::/129", "!Bad IP mask"},
    {"::1/255.0.0.0", "!Mismatched IP mask"},
    {"10.0.0.0/ffff::", "!Mismatched IP mask"},
    {"300.1.1.1", "!Bad IP address/mask"},
    {"1..2", "!Bad IP address/mask"},
    {"1.2.", "!Bad IP address/mask"},
    {"-1", "!Bad IP address/mask"},
    {"1,2", "!Bad IP address/mask"},
    {"/8", "!Bad IP address/mask"},
    {"host.example", "!Bad IP address/mask"},
    {"g::1", "!Bad IP address/mask"},
    {"10.0.0.0/255.0.0.0.0", "!Bad IP address/mask"},
    // A host name that starts like an address is not an address.
    {"10.1.2.3.example.net", "!Bad IP address/mask"},
    {"10.1.2.3.4", "!Bad IP address/mask"},
    {"10.1.2.3x", "!Bad IP address/mask"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, parsed(c.text)) << c.text;
    // The printed form reads back as the same mask.
    if (c.expected[0] != '!') {
      EXPECT_EQ(c.expected, parsed(c.expected)) << c.text;
    }
  }
}

TEST(NetMask, MatchesAddressesOfItsFamilyInRange) {
  const struct {
    const char* mask;
    const char* address;
    bool expected;
  } cases[] = {
    {"10.0.0.0/8", "10.1.2.3", true},
    {"10.0.0.0/8", "11.1.2.3", false},
    {"10.0.0.0/8", "::ffff:10.1.2.3", false},
    {"192.168.1.7/24", "192.168.1.200", true},
    {"192.168.1.7/24", "192.168.2.7", false},
    {"10.0.0.1/255.0.255.0", "10.9.0.77", true},
    {"10.0.0.1/255.0.255.0", "10.9.1.77", false},
    {"10", "10.0.0.0", true},
    {"10", "10.0.0.1", false},
    {"0.0.0.0/0", "203.0.113.9", true},
    {"0.0.0.0/0", "::1", false},
    {"fe80::/10", "fe80::1", true},
    {"fe80::/10", "febf::1234", true},
    {"fe80::/10", "fec0::1", false},
    {"fe80::/10", "10.0.0.1", false},
    {"::1/128", "[::1]", true},
    {"", "10.0.0.1", true},
    {"", "::1", true},
  };
  for (const auto& c : cases) {
    NetMask m;
    m.parse(c.mask);
    EXPECT_EQ(c.expected, m.matches(c.address)) << c.mask << " " << c.address;
    EXPECT_EQ(c.expected, m.matches(io::IpInfo::fromNumericHost(c.address, 443)))
      << c.mask << " " << c.address;
  }
  NetMask m;
  m.parse("10.0.0.0/8");
  EXPECT_THROW(m.matches("ten.example"), io::GetAddrInfoException);
}

TEST(NetMask, KindsAndFailureLeavesTheMaskAsItWas) {
  NetMask m;
  EXPECT_TRUE(m.isAny());
  EXPECT_FALSE(m.isHost());
  EXPECT_EQ(0, m.length());
  m.parse("0.0.0.0/0");
  EXPECT_TRUE(m.isAny());
  m.parse("10.1.2.3");
  EXPECT_TRUE(m.isHost());
  EXPECT_FALSE(m.isAny());
  EXPECT_EQ(4, m.length());
  m.parse("fe80::/10");
  EXPECT_EQ(16, m.length());
  EXPECT_FALSE(m.isHost());

  EXPECT_THROW(m.parse("fe80::/300"), NetMask::Exception);
  EXPECT_EQ("fe80::/10", std::string(m.toString().c_str()));

  uint8_t bytes[16];
  int length = 16;
  EXPECT_THROW(NetMask::parseAddress("255.255.0.0", bytes, length), NetMask::Exception);
  length = 0;
  NetMask::parseAddress("1.2", bytes, length);
  EXPECT_EQ(4, length);
  const uint8_t expected[16] = {1, 2};
  EXPECT_EQ(0, memcmp(expected, bytes, 16));
}

} // namespace
