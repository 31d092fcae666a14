#pragma once
// Pass-phrase words: bytes as a sequence of English-like words from the
// built-in word list (the embedded resource "mnemonic-words.txt"), three
// words for every four bytes. The list's order is part of the encoding.
//
// Table indices: 0 is the null entry (out of range), 1-1626 the base
// words, 1627-1633 seven extra words used only as the third word of a final
// group of three bytes.
//
// Lives in zududi, the module its namespace names; it needs only the
// platform core.

#include "zudadu/base/plat/String.h"

#include <cstddef>
#include <vector>

namespace zududi {

enum { MnemonicBaseWords = 1626, MnemonicExtraWords = 7 };

// Number of words for n bytes: ((n + 1) * 3) / 4.
std::size_t mnemonicWordCount(std::size_t n);
// The table index of word i of the n bytes (0 when i is out of range).
int mnemonicWordIndex(const unsigned char* bytes, std::size_t n, long i);
// Word i, or null for an index out of range. Throws plat::Exception when
// the word list resource is missing or malformed.
const char* mnemonicWord(const unsigned char* bytes, std::size_t n, long i);
// Replaces out's contents with the words for the n bytes (none for n = 0).
void mnemonicWords(std::vector<plat::String>& out, std::size_t n, const unsigned char* bytes);

} // namespace zududi
