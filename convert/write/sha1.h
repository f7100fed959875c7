// SHA-1 (FIPS 180-4), for the name-based UUIDs of the cards: short
// messages, one or two blocks each, a million of them in a large file.
// SHA-1 only names the cards here; nothing relies on it for security.
#ifndef ADDRESSBOOK_CONVERT_SHA1_H
#define ADDRESSBOOK_CONVERT_SHA1_H

#include <stddef.h>
#include <stdint.h>

// A way to run the compression function over count 64-byte blocks,
// updating the five words of state.
typedef void (*Sha1Blocks)(uint32_t state[5], const unsigned char *blocks, size_t count);

// The compression function in plain C++, for every processor.
void sha1_blocks_portable(uint32_t state[5], const unsigned char *blocks, size_t count);

// The compression function on the processor's SHA instructions (x86's
// SHA extensions), or null where the processor or the build has none.
Sha1Blocks sha1_blocks_hardware();

// Sets digest to the SHA-1 of the n bytes at data, computed by blocks.
void sha1_with(Sha1Blocks blocks, const void *data, size_t n, unsigned char digest[20]);

// The same, by the fastest way this processor has, found once.
void sha1(const void *data, size_t n, unsigned char digest[20]);

#endif  // ADDRESSBOOK_CONVERT_SHA1_H
