#pragma once
// Single-DES block cipher (ECB, one 8-byte block at a time) with an explicit
// key schedule. The key bits of every key byte are taken least-significant
// bit first: encrypting under key bytes K is standard DES under K with the
// bit order of each byte reversed (key byte 0x01 acts as 0x80). Stored
// obfuscated passwords depend on this order.

#include <cstdint>

namespace crypto {

// A prepared key schedule: 32 words, two per round, low 32 bits used.
// Encryption and decryption schedules differ only in round order.
struct DesKeySchedule {
  std::uint64_t words[32];
};
static_assert(sizeof(DesKeySchedule) == 256);

// Prepares the schedule for encryption from the 8 bytes at key.
void desSetKeyEncrypt(DesKeySchedule& ks, const unsigned char key[8]);
// The same with the round keys in reverse order, for decryption.
void desSetKeyDecrypt(DesKeySchedule& ks, const unsigned char key[8]);
// One block in the direction of the schedule; in and out may be the same
// buffer.
void desCryptBlock(const DesKeySchedule& ks, const unsigned char in[8], unsigned char out[8]);
// Zeroes the 256 bytes.
void desClearKey(DesKeySchedule& ks);
// Copies a prepared schedule.
void desCopyKey(const DesKeySchedule& from, DesKeySchedule& to);

} // namespace crypto
