// The record that an ended installer left for the install folder D:\P\, rewritten as a test needs it: as an installer
// of another version, or one ended at another point, would have left it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "journal_record.h"
#include "quillset/run_journal.h"
#include "zv_temp_root.h"

inline void RewriteLeftRecord(const std::function<void(JournalRecord&)>& change) {
    const std::string path = zv::win::testing::TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"));
    std::ifstream in(path, std::ios::binary);
    RecordReader reader;
    ASSERT_TRUE(reader.Feed(std::string(std::istreambuf_iterator<char>(in), {})));
    auto record = reader.Finish();
    ASSERT_TRUE(record);
    change(*record);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << RecordText(*record);
}
