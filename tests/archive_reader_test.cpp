#include "gzip/archive_reader.h"

#include <gtest/gtest.h>

TEST(ArchiveReader, RefusesMissingFile) {
  gzfmt::gzip::ArchiveReader reader;
  EXPECT_FALSE(reader.OpenArchive("/nonexistent/archive.gz"));
}
