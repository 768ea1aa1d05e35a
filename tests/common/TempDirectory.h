/*
 * Gives a test its own scratch directory and working directory for the length of a scope, undoes
 * both in destructors, and reads files back as raw bytes.
 */
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A fresh directory below the system's temporary directory, removed at the end.
class CTempDirectory {
public:
  CTempDirectory() {
    static int s_nCount = 0;
    // The process id keeps test processes running side by side apart, the counter the directories
    // of one process: process 812 gets vks-test-812-1, then vks-test-812-2.
    m_Path = std::filesystem::temp_directory_path() /
             ("vks-test-" + std::to_string(getpid()) + "-" + std::to_string(++s_nCount));
    // An earlier process with the same id may have left files here, which would make the directory
    // not fresh.
    std::filesystem::remove_all(m_Path);
    std::filesystem::create_directories(m_Path);
  }
  ~CTempDirectory() {
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
  }
  CTempDirectory(const CTempDirectory &) = delete;
  CTempDirectory &operator=(const CTempDirectory &) = delete;

  const std::filesystem::path &Path() const { return m_Path; }
  std::string File(const std::string &name) const { return (m_Path / name).string(); }
  void Write(const std::string &name, const std::string &content) const {
    std::ofstream(File(name), std::ios::binary) << content;
  }

private:
  std::filesystem::path m_Path;
};

// Makes a directory the working directory for one scope.
class CWorkingDirectory {
public:
  explicit CWorkingDirectory(const std::filesystem::path &path) : m_Previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CWorkingDirectory() { std::filesystem::current_path(m_Previous); }

private:
  std::filesystem::path m_Previous;
};

inline std::string ReadFileBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
