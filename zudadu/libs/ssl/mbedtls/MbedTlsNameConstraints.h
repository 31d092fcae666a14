#pragma once
// Name constraints of the CAs in a verified chain, checked against the
// DNS names and IP addresses of every certificate below each of them.
//
// mbedTLS neither reads nor checks the name-constraints extension, and it
// refuses to parse a certificate that marks an extension it does not know
// as critical. The certificate parser is therefore given an extension
// callback that lets the name-constraints extension through (critical or
// not), and the check itself is done here, on every chain the trust
// manager or the TLS engine has verified.
//
// The rules (RFC 5280, 4.2.1.10): a DNS name is within a dNSName subtree
// when it equals it or ends in "." and the subtree (letter case ignored);
// a subtree beginning with "." holds only names below it, an empty one
// holds every name. An IP address is within an iPAddress subtree when
// both are of one family and agree under the subtree's mask. A CA's
// constraints bind every certificate below it in the chain, the
// intermediates as well as the leaf (RFC 5280, 6.1.3 (b) and (c)); a
// self-issued intermediate (a CA's key rollover) is passed over. Where a
// CA permits subtrees of a form, each of such a certificate's names of
// that form must lie in one of them; no name may lie in an excluded
// subtree. A wildcard name ("*.example.com") counts as in an excluded
// subtree also when it could stand for that subtree. A certificate's
// names are its subjectAltName DNS names and IP addresses; the leaf's
// also, with no DNS name there, each common name the host-name check
// could match a host with (nameCanMatchHost): that check falls back to
// the common name whenever there is no DNS name, so a common name it
// would match is judged as a DNS name, whatever other alternative names
// there are. No host is matched with a CA's common name, which is not
// judged. A constraint of any other form, a minimum or maximum distance,
// or a malformed extension refuses the chain: such a constraint cannot be
// honoured.

#include "zudadu/libs/ssl/SslCertificate.h"

#include <mbedtls/x509_crt.h>

namespace ssl {

// Throws SslException (InvalidCertificate, with the offending name, and for
// an intermediate's name that certificate's) unless every certificate of
// the chain (the leaf chain[0] first, the root last) satisfies the name
// constraints of every certificate after it. The leaf must be an
// MbedTlsCertificate; other entries that are not are passed over.
void checkNameConstraints(const SslCertChain& chain);

// The extension callback of the certificate parser: 0 for the
// name-constraints extension (kept for checkNameConstraints), an error
// for any other unknown extension (which then refuses a critical one as
// the parser always did).
int acceptNameConstraintsExtension(void* ctx, const mbedtls_x509_crt* crt,
                                   const mbedtls_x509_buf* oid, int critical,
                                   const unsigned char* p, const unsigned char* end);

} // namespace ssl
