#pragma once
// io::ProxyPasswdPrompt: the interface through which a proxy tunnel may ask
// the user for proxy credentials. The program itself supplies no prompt; the
// pointer is carried from the caller to the tunnels and may be null.

namespace io {

class ProxyPasswdPrompt {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    // The answer: the user name and password entered.
    virtual void passwordEntered(const char* user, const char* password) = 0;
  };

  virtual ~ProxyPasswdPrompt() = default;
  // Asks for credentials for the proxy at proxyEndpoint; the answer may come
  // during the call or later, on the main thread.
  virtual void askPassword(bool wantUser, bool wantPassword, const char* proxyEndpoint,
                           Callback* callback) = 0;
  // Withdraws an open question of callback (nothing when there is none).
  virtual void cancel(Callback* callback) = 0;
};

} // namespace io
