// The sign-in's pure parts (no X): the process's state value, the portal
// addresses and the check of the callback URI.

#include <gtest/gtest.h>

#include "libs/qnSetup/ApplyTokenPage.h"
#include "libs/qnSetup/SigningInPage.h"

#include <string>

namespace {

// A null String becomes "<null>", since building a std::string from a null pointer is undefined; a
// missing value then shows up as an ordinary mismatch.
std::string str(const plat::String& s) { return s.get() ? s.get() : "<null>"; }

TEST(SigningInState, ElevenUrlSafeCharactersKeptForTheProcess) {
  // The second call at the end must give the same value, because checkCallbackUri() takes no state
  // argument and the callback test below builds its URIs from a separate signingInState() call.
  std::string state = qnSetup::signingInState();
  ASSERT_EQ(11u, state.size());
  // The cast matters because isalnum() is undefined for a negative char.
  for (char c : state)
    EXPECT_TRUE(isalnum((unsigned char)c) || c == '-' || c == '_') << state;
  EXPECT_EQ(state, qnSetup::signingInState());
}

// Bases with no, one and two trailing slashes must all give a single slash before "auth"; the
// trial flag picks the sign-up page instead of the download page.
TEST(SignInAddress, JoinsTheBaseWithExactlyOneSlash) {
  struct Case {
    const char* base;
    bool trial;
    const char* expected;
  } cases[] = {
    {"https://portal.zezuvuz.com/", false,
     "https://portal.zezuvuz.com/auth/download_first?state=Ab-_9"},
    {"https://portal.zezuvuz.com", false,
     "https://portal.zezuvuz.com/auth/download_first?state=Ab-_9"},
    {"https://localhost:4443/portal/", true,
     "https://localhost:4443/portal/auth/sign_up/software_trial?state=Ab-_9"},
    {"https://localhost:4443/portal//", true,
     "https://localhost:4443/portal/auth/sign_up/software_trial?state=Ab-_9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, str(qnSetup::signInAddress(c.base, c.trial, "Ab-_9"))) << c.base;
  // The state is escaped as a query value.
  EXPECT_EQ("https://p/auth/download_first?state=a%2Bb%26c",
            str(qnSetup::signInAddress("https://p", false, "a+b&c")));
}

TEST(CallbackUri, ChecksHostStateAndTickets) {
  const std::string s = qnSetup::signingInState();
  std::string offByOne = s;
  // Changes one character and keeps the length, so a check of the length or of a prefix alone
  // would not catch it. An 'A' becomes 'B', anything else 'A', so the result differs from s
  // whatever the state is.
  offByOne[5] = offByOne[5] == 'A' ? 'B' : 'A';
  const std::string scheme = "com.zezuvuz.ravazidedoraror://";
  struct Case {
    std::string uri;
    const char* error;  // null: accepted
  } cases[] = {
    {scheme + "install?state=" + s + "&server=T-svr&viewer=T-vwr", nullptr},
    {scheme + "install?viewer=T-vwr;server=T-svr;state=" + s, nullptr},
    {scheme + "other?state=" + s + "&server=T-svr&viewer=T-vwr", "Bad URI endpoint"},
    {scheme + "?state=" + s + "&server=T-svr&viewer=T-vwr", "Bad URI endpoint"},
    {scheme + "install:80?state=" + s + "&server=T-svr&viewer=T-vwr", "Bad URI endpoint"},
    {scheme + "install?state=" + offByOne + "&server=T-svr&viewer=T-vwr", "Bad signingInState"},
    {scheme + "install?state=" + s + "x&server=T-svr&viewer=T-vwr", "Bad signingInState"},
    {scheme + "install?server=T-svr&viewer=T-vwr", "Bad signingInState"},
    {scheme + "install", "Bad signingInState"},
    {scheme + "install?state=" + s + "&server=T-svr", "Missing param"},
    {scheme + "install?state=" + s + "&viewer=T-vwr", "Missing param"},
    {scheme + "install?state=" + s + "&server=&viewer=T-vwr", "Missing param"},
    // The host is checked before the query.
    {scheme + "other?state=" + offByOne, "Bad URI endpoint"},
  };
  for (const Case& c : cases) {
    try {
      qnSetup::Pkg::Tickets t = qnSetup::checkCallbackUri(c.uri.c_str());
      // Reached only when the call returned, so a case that names an error fails here.
      EXPECT_EQ(nullptr, c.error) << c.uri;
      EXPECT_EQ("T-svr", str(t.at(plat::String("server")))) << c.uri;
      EXPECT_EQ("T-vwr", str(t.at(plat::String("viewer")))) << c.uri;
      EXPECT_EQ(s, str(t.at(plat::String("state")))) << c.uri;
    } catch (plat::Exception& e) {
      // An unexpected exception ends the whole test here, and the cases after it do not run.
      ASSERT_NE(nullptr, c.error) << c.uri << ": " << e.message;
      EXPECT_STREQ(c.error, e.message) << c.uri;
    }
  }
  // Escapes in the query are decoded before the comparison.
  std::string escaped;
  for (char ch : s) {
    // Holds '%', two hex digits and the terminating null: 'A' becomes "%41". The unsigned cast
    // keeps the value within two digits.
    char buf[4];
    snprintf(buf, sizeof(buf), "%%%02X", (unsigned char)ch);
    escaped += buf;
  }
  EXPECT_NO_THROW(qnSetup::checkCallbackUri(
    (scheme + "install?state=" + escaped + "&server=a%20b&viewer=c").c_str()));
  // The parser's own failures pass unchanged.
  try {
    qnSetup::checkCallbackUri((scheme + "install?state").c_str());
    // Without this the test would pass silently when nothing is thrown.
    ADD_FAILURE() << "a query piece without '=' was accepted";
  } catch (plat::Exception& e) {
    // Checked by tag, not by message as in the table above, since this error comes from the URI
    // parser.
    EXPECT_TRUE(e.hasTag("EndpointInvalid")) << e.typeName << " " << e.message;
  }
}

} // namespace
