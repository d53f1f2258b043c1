/*
 * Pins byte order in memory: be<T> values are dumped byte by byte, changed in place and converted
 * back, and the little-endian readers are run on a fixed byte array.
 */
#include <gtest/gtest.h>

#include "rex/core/endian.h"

namespace {

template <typename T>
void ExpectBytes(T v, std::initializer_list<uint8_t> bytes) {
  be<T> b = v;
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &b, sizeof(T));
  size_t i = 0;
  for (uint8_t want : bytes) EXPECT_EQ(raw[i++], want) << "byte " << i - 1;
  EXPECT_EQ(T(b), v);
}

TEST(BigEndian, EveryWidthStoresMostSignificantByteFirst) {
  ExpectBytes<uint8_t>(0xAB, {0xAB});
  ExpectBytes<uint16_t>(0x1234, {0x12, 0x34});
  ExpectBytes<int16_t>(-2, {0xFF, 0xFE});
  ExpectBytes<uint32_t>(0x12345678, {0x12, 0x34, 0x56, 0x78});
  ExpectBytes<int32_t>(-1, {0xFF, 0xFF, 0xFF, 0xFF});
  ExpectBytes<uint64_t>(0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8});
  ExpectBytes<float>(1.0f, {0x3F, 0x80, 0x00, 0x00});
  ExpectBytes<double>(-2.0, {0xC0, 0, 0, 0, 0, 0, 0, 0});
}

TEST(BigEndian, CompoundAssignmentKeepsByteOrder) {
  be<uint32_t> v = 0xFF;
  // The sum has to be done on the value, not the stored bytes: on a little-endian host, adding 1
  // to the raw word would give 0x010000FF.
  v += 1;
  EXPECT_EQ(uint32_t(v), 0x100u);
  v |= 0x80000000u;
  EXPECT_EQ(uint32_t(v), 0x80000100u);
}

TEST(LittleEndianFile, ReadersTakeLowByteFirst) {
  const uint8_t d[] = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x90};
  EXPECT_EQ(rex::read_le16(d), 0x5678);
  EXPECT_EQ(rex::read_le32(d), 0x12345678u);
  // The second four bytes become the upper half.
  EXPECT_EQ(rex::read_le64(d), 0x90ABCDEF12345678ull);
}

}  // namespace
