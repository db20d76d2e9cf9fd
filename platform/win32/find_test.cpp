// Find First and Find Next on real folders: which entries search attribute 0 finds, and the
// byte order of the names, whatever order the file system keeps them in.
#include "platform/platform.h"
#include "tests/support/platform_calls.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing_support::contentThrough;
using testing_support::findAll;
using win32_testing::TempFolder;

/// Makes a file by its name exactly as given, as WSL, Samba or Linux tools store names that
/// Win32 would trim ("FOO.", "BAR ") or read as a device ("CON.TXT").
void writeStoredName(const std::string &folder, const std::string &name,
                     const std::string &content) {
  const std::wstring path = L"\\\\?\\" + win32_testing::wide(folder + "\\" + name);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

/// The packed stamp of the file the path reaches, as "time date" in hexadecimal.
std::string stampOf(const std::string &path) {
  platform::FileHandle handle;
  if (platform::openDenyAll(path.c_str(), platform::AccessMode::Read, handle) != 0)
    return "(no open)";
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  platform::getFileDateTime(handle, time, date);
  platform::closeFile(handle);
  char text[16];
  std::snprintf(text, sizeof text, "%04X %04X", time, date);
  return text;
}

// A folder with ordinary files in several cases and scripts, a read-only one (still found), a
// hidden one, a system one, a subfolder and a name that differs from its 8.3 alias.
struct FindFolder {
  TempFolder folder;
  FindFolder() {
    for (const char *name : {"b.txt", "a.txt", "Z.TXT", "ab.txt", "\xC3\xA9t\xC3\xA9.txt", "readme",
                             "locked.txt", "page.html", "xy.dat", "xay.dat"})
      win32_testing::writeFile(folder.at(name), "content");
    win32_testing::addAttributes(folder.at("locked.txt"), FILE_ATTRIBUTE_READONLY);
    win32_testing::writeFile(folder.at("hidden.txt"), "hidden");
    win32_testing::addAttributes(folder.at("hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
    win32_testing::writeFile(folder.at("system.txt"), "system");
    win32_testing::addAttributes(folder.at("system.txt"), FILE_ATTRIBUTE_SYSTEM);
    win32_testing::makeFolder(folder.at("sub.txt"));
    win32_testing::writeFile(folder.at("sub.txt\\inner.txt"), "inner");
  }
};

TEST(FindTest, FindsOrdinaryFilesInByteOrderOfTheirNames) {
  const FindFolder fixture;
  // Columns: last component of the specification, names found in order.
  const struct {
    const char *pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.*",
       {"Z.TXT", "a.txt", "ab.txt", "b.txt", "locked.txt", "page.html", "readme", "xay.dat",
        "xy.dat", "\xC3\xA9t\xC3\xA9.txt"}},
      {"*",
       {"Z.TXT", "a.txt", "ab.txt", "b.txt", "locked.txt", "page.html", "readme", "xay.dat",
        "xy.dat", "\xC3\xA9t\xC3\xA9.txt"}},
      {"*.TXT", {"Z.TXT", "a.txt", "ab.txt", "b.txt", "locked.txt", "\xC3\xA9t\xC3\xA9.txt"}},
      {"A?.TXT", {"a.txt", "ab.txt"}},
      {"?.TXT", {"Z.TXT", "a.txt", "b.txt"}},
      {"*.", {"readme"}},
      {"*.HTM", {}}, // page.html's short name PAGE~1.HTM must not make it match
      {"README", {"readme"}},
      {"B.TXT", {"b.txt"}},           // a plain name: the system's own case rule
      {"LOCKED.TXT", {"locked.txt"}}, // read-only files are ordinary files
      {"HIDDEN.TXT", {}},
      {"SYSTEM.TXT", {}},
      {"H*.TXT", {}},
      {"SUB.TXT", {}}, // a folder
      {"SUB*", {}},
      {".", {}},
      {"..", {}},
      {"X*Y.DAT", {"xay.dat", "xy.dat"}},
      {"X<Y.DAT", {}}, // "<" is a wildcard of the system's search, not of the program
      {"X>Y.DAT", {}},
      {"MISSING.TXT", {}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(findAll(fixture.folder.at(row.pattern)), row.names);
  }
}

TEST(FindTest, TakesTheDirectoryWithEitherSeparatorAndSurroundingSpaces) {
  const FindFolder fixture;
  const std::string folder = fixture.folder.path;
  // Columns: specification, names found.
  const struct {
    std::string specification;
    std::vector<std::string> names;
  } cases[] = {
      {folder + "\\A?.TXT", {"a.txt", "ab.txt"}},
      {folder + "/A?.TXT", {"a.txt", "ab.txt"}},
      {"  " + folder + "\\B.TXT  ", {"b.txt"}},
      {folder + "\\SUB.TXT\\*.TXT", {"inner.txt"}},
      {folder + "\\", {}},
      {folder + "\\NOWHERE\\*.*", {}},
      {"", {}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.specification);
    EXPECT_EQ(findAll(row.specification), row.names);
  }
}

TEST(FindTest, FindsNamesOnAPathWithADriveLetterRelativeToItsCurrentFolder) {
  const FindFolder fixture;
  wchar_t saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(win32_testing::wide(fixture.folder.path).c_str()));
  const std::string drive = fixture.folder.path.substr(0, 2); // "C:"
  const std::vector<std::string> found = findAll(drive + "A?.TXT");
  const std::vector<std::string> plain = findAll("B.TXT");
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(found, (std::vector<std::string>{"a.txt", "ab.txt"}));
  EXPECT_EQ(plain, std::vector<std::string>{"b.txt"});
}

TEST(FindTest, TwoSearchesDoNotDisturbEachOther) {
  const FindFolder fixture;
  platform::FindRecord outer;
  platform::FindRecord inner;
  ASSERT_EQ(platform::findFirst(fixture.folder.at("?.TXT").c_str(), outer), 0);
  EXPECT_EQ(outer.name, "Z.TXT");
  ASSERT_EQ(platform::findFirst(fixture.folder.at("*.HTML").c_str(), inner), 0);
  EXPECT_EQ(inner.name, "page.html");
  EXPECT_EQ(platform::findNext(inner), 1);
  ASSERT_EQ(platform::findNext(outer), 0);
  EXPECT_EQ(outer.name, "a.txt");
  ASSERT_EQ(platform::findNext(outer), 0);
  EXPECT_EQ(outer.name, "b.txt");
  EXPECT_EQ(platform::findNext(outer), 1);
  EXPECT_EQ(platform::findNext(outer), 1);
}

TEST(FindTest, ExplainsWhyNothingWasFound) {
  const FindFolder fixture;
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst(fixture.folder.at("NOWHERE\\*.*").c_str(), record), 1);
  EXPECT_STRNE(platform::lastErrorText(), "");
  EXPECT_NE(std::string(platform::lastErrorText()).back(), '\n');
  // Bytes that are not UTF-8 name no file.
  ASSERT_EQ(platform::findFirst(fixture.folder.at("\xE9T\xE9.TXT").c_str(), record), 1);
  EXPECT_STRNE(platform::lastErrorText(), "");
}

TEST(FindTest, NamesWin32WouldRewriteAreReachedAsStored) {
  const TempFolder folder;
  for (const char *name : {"foo", "foo.", "bar ", "con.txt"})
    writeStoredName(folder.path, name, std::string("content of ") + name);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst(folder.at("*").c_str(), record), 0);
  std::vector<std::string> names;
  do {
    SCOPED_TRACE(record.name);
    names.push_back(record.name);
    // Each match reaches its own file, not another one of a name Win32 made of it.
    const std::string path = record.directory + record.name;
    EXPECT_EQ(contentThrough(path), "content of " + record.name);
    platform::FileAttributes attributes;
    EXPECT_EQ(platform::getFileAttributes(path.c_str(), attributes), 0);
    EXPECT_TRUE(attributes.ordinaryFile);
  } while (platform::findNext(record) == 0);
  EXPECT_EQ(names, (std::vector<std::string>{"bar ", "con.txt", "foo", "foo."}));

  // The program reports exactly the files it stamps, each once.
  const testing_support::RunResult run =
      testing_support::runProgram({"/t:12:00:00", "/d:01/01/2000", "*"}, folder.path);
  const std::string line = "01/01/2000 12:00:00  ";
  EXPECT_EQ(run.output, testing_support::reportStart() + line + "bar \n" + line + "con.txt\n" +
                            line + "foo\n" + line + "foo.\n");
  ASSERT_EQ(platform::findFirst(folder.at("*").c_str(), record), 0);
  do {
    SCOPED_TRACE(record.name);
    EXPECT_EQ(stampOf(record.directory + record.name), "6000 2821");
  } while (platform::findNext(record) == 0);
}

TEST(FindTest, ANameTypedInTheSystemsFormIsTheFileSpelledSoAndNoOther) {
  const TempFolder folder;
  // Each beside the name Win32 would make of it.
  for (const char *name : {"foo", "foo.", "bar", "bar ", "baz. ", "Mixed"})
    writeStoredName(folder.path, name, std::string("content of ") + name);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  const std::string typedFolder = "\\\\?\\" + folder.path + "\\";
  // Columns: name typed after the folder, file reached, name found (empty: as typed or as
  // stored, by letter case alone).
  const struct {
    const char *typed;
    const char *reached;
    const char *found;
  } cases[] = {
      {"foo.", "foo.", "foo."},
      {"foo", "foo", "foo"},
      {"bar ", "bar ", "bar "},
      {"bar", "bar", "bar"},
      {"baz. ", "baz. ", "baz. "},
      {"MIXED", "Mixed", "Mixed"}, // letter case is still the system's rule, the stored case shown
      {"FOO.", "foo.", ""},
      {"baz.", nullptr, nullptr}, // no file of that name, nor one it would be trimmed from
      {"baz", nullptr, nullptr},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(std::string("[") + row.typed + "]");
    platform::FindRecord record;
    const int status = platform::findFirst((typedFolder + row.typed).c_str(), record);
    if (row.reached == nullptr) {
      EXPECT_EQ(status, 1) << record.name;
      continue;
    }
    ASSERT_EQ(status, 0) << platform::lastErrorText();
    if (*row.found != '\0') {
      EXPECT_EQ(record.name, row.found);
    } else {
      EXPECT_EQ(CompareStringOrdinal(win32_testing::wide(record.name).c_str(), -1,
                                     win32_testing::wide(row.reached).c_str(), -1, TRUE),
                CSTR_EQUAL)
          << record.name;
    }
    EXPECT_EQ(contentThrough(record.directory + record.name),
              std::string("content of ") + row.reached);
    EXPECT_EQ(platform::findNext(record), 1);
  }

  // The program stamps the file each names and reports it as it is stored, every other left as
  // it was.
  const testing_support::RunResult run = testing_support::runProgram(
      {"/t:12:00:00", "/d:01/01/2000", typedFolder + "foo.", typedFolder + "bar "}, folder.path);
  // The report shows the folder as typed, in upper case, and the name as found.
  std::string shownFolder = typedFolder;
  for (char &c : shownFolder)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  const std::string line = "01/01/2000 12:00:00  " + shownFolder;
  EXPECT_EQ(run.output, testing_support::reportStart() + line + "foo.\n" + line + "bar \n");
  for (const char *name : {"foo.", "bar "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(stampOf(typedFolder + name), "6000 2821");
  }
  for (const char *name : {"foo", "bar", "baz. ", "Mixed"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(stampOf(typedFolder + name), "6000 2821");
  }
}

TEST(FindTest, DevicesNeverMatch) {
  const TempFolder folder;
  for (const std::string &name :
       {std::string("NUL"), std::string("CON"), std::string("COM1"), std::string("nul"),
        std::string("PRN"), std::string("AUX"), folder.at("NUL")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(findAll(name), std::vector<std::string>{});
    platform::FileAttributes attributes;
    EXPECT_EQ(platform::getFileAttributes(name.c_str(), attributes), 1);
  }
  // Never opened either: no attempts, and the search's own message.
  const testing_support::RunResult run =
      testing_support::runProgram({"/s", "NUL", "COM1", "/m:CON"}, folder.path);
  EXPECT_EQ(run.output, testing_support::banner() + "Could not open CON\n");
  const testing_support::RunResult stamped =
      testing_support::runProgram({"/s", "NUL", "COM1"}, folder.path);
  EXPECT_EQ(stamped.output,
            testing_support::reportStart() + "Could not find: NUL\nCould not find: COM1\n");
}

/// A file symbolic link from `link` to `target`; false where the system makes none (no
/// privilege, or wine, whose call answers success and makes nothing).
bool makeLink(const std::string &link, const std::string &target) {
  const DWORD unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const std::wstring name = win32_testing::wide(link);
  return CreateSymbolicLinkW(name.c_str(), win32_testing::wide(target).c_str(), unprivileged) &&
         (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(FindTest, ALinkMatchesOnlyWhenItLeadsToAnOrdinaryFile) {
  const TempFolder folder;
  win32_testing::writeFile(folder.at("target.dat"), "target");
  win32_testing::addAttributes(folder.at("target.dat"), FILE_ATTRIBUTE_READONLY);
  win32_testing::makeFolder(folder.at("sub"));
  if (!makeLink(folder.at("file.txt"), folder.at("target.dat")))
    GTEST_SKIP() << "this system makes no symbolic links here (wine's call makes none)";
  ASSERT_TRUE(makeLink(folder.at("dangling.txt"), folder.at("missing.dat")));
  ASSERT_TRUE(makeLink(folder.at("folder.txt"), folder.at("sub")));
  EXPECT_EQ(findAll(folder.at("*.TXT")), std::vector<std::string>{"file.txt"});
  // Columns: name, found as a plain name, getFileAttributes' answer, read-only, ordinary file.
  const struct {
    const char *name;
    bool found;
    int status;
    bool readOnly;
    bool ordinary;
  } cases[] = {
      {"file.txt", true, 0, true, true}, // the target's attribute, not the link's
      {"dangling.txt", false, 1, false, false},
      {"folder.txt", false, 0, false, false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(findAll(folder.at(row.name)).size(), row.found ? 1u : 0u);
    platform::FileAttributes attributes;
    attributes.readOnly = !row.readOnly;
    EXPECT_EQ(platform::getFileAttributes(folder.at(row.name).c_str(), attributes), row.status);
    if (row.status == 0) {
      EXPECT_EQ(attributes.readOnly, row.readOnly);
    }
    EXPECT_EQ(attributes.ordinaryFile, row.ordinary);
  }
}

} // namespace
