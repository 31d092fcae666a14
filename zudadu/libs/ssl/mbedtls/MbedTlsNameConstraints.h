#pragma once
// Name constraints of the CAs in a verified chain, checked against the
// leaf's DNS names and IP addresses.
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
// both are of one family and agree under the subtree's mask. Where a CA
// permits subtrees of a form, each of the leaf's names of that form must
// lie in one of them; no name may lie in an excluded subtree. A wildcard
// name ("*.example.com") counts as in an excluded subtree also when it
// could stand for that subtree. The leaf's names are its subjectAltName
// DNS names and IP addresses and, with no DNS name there, each common
// name the host-name check could match a host with (nameCanMatchHost):
// that check falls back to the common name whenever there is no DNS name,
// so a common name it would match is judged as a DNS name, whatever other
// alternative names there are. A constraint of any other form, a minimum
// or maximum distance, or a malformed extension refuses the chain: such a
// constraint cannot be honoured.

#include "zudadu/libs/ssl/SslCertificate.h"

#include <mbedtls/x509_crt.h>

namespace ssl {

// Throws SslException (InvalidCertificate, with the offending name) unless
// the leaf (chain[0]) satisfies the name constraints of every other
// certificate of the chain. Entries must be MbedTlsCertificate objects.
void checkNameConstraints(const SslCertChain& chain);

// The extension callback of the certificate parser: 0 for the
// name-constraints extension (kept for checkNameConstraints), an error
// for any other unknown extension (which then refuses a critical one as
// the parser always did).
int acceptNameConstraintsExtension(void* ctx, const mbedtls_x509_crt* crt,
                                   const mbedtls_x509_buf* oid, int critical,
                                   const unsigned char* p, const unsigned char* end);

} // namespace ssl
