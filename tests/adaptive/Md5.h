// The MD5 digest of a byte string as 32 lower-case hex digits: a strong
// fingerprint of an engine's output, to pin it across rewrites.
#ifndef TESTS_ADAPTIVE_MD5_H
#define TESTS_ADAPTIVE_MD5_H

#include <cstddef>
#include <string>

namespace adaptivetest
{
std::string Md5Hex(const unsigned char* bytes, std::size_t size);
}

#endif
