/*
 * Runs the cvar parser on command lines given by a test, with the configuration lookup pointed
 * into a temporary folder. SetUp redirects the lookup before each test body, so files from
 * WriteFile must be in place before Parse is called.
 */
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "rex/app/cvar_registry.h"
#include "tests/support/temp_dir.h"

namespace quarn::test {

// A private XDG configuration folder, so no test ever reads the user's own quarn.toml.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1); }
  std::string WriteFile(const std::string& rel, const std::string& text) {
    auto p = dir_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }
  // The argv pointers refer into the strings of args, so the program name goes in first.
  std::optional<int> Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quarn");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return rex::cvar::ParseCommandLine(int(args.size()), argv.data(), "quarn");
  }
  // Declared before dir_, which is initialised from it.
  TempDir temp_{"quarn-app-test"};
  std::filesystem::path dir_ = temp_.path();
};

}  // namespace quarn::test
