// A fresh folder for a store's file per test, the store's log lines kept,
// and the file read straight, bypassing the store.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ve_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/values.db";
    log_.SetQuiet(true);
    log_.SetSink([this](ve::Log::Level, std::string_view m) { lines_.emplace_back(m); });
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // One value straight from the file; "<absent>" when it has none.
  std::string RawValue(const std::string& key) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, "unix");  // the real disk, even under a FaultyDisk
    sqlite3_busy_timeout(db, 1000);  // the store's writer may be mid-transaction
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM saved_values WHERE key = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string out = "<absent>";
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  std::string dir_, path_;
  ve::Log log_;
  std::vector<std::string> lines_;
};
