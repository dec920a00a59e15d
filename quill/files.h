// File names, reading a text file into a window and writing a text back with a backup of the
// old file, writing the block to a file, and the file commands.
#pragma once

#include <string>
#include <string_view>

namespace quill {

// A full path longer than this is refused (message 3) rather than cut to another name.
constexpr size_t kMaxPath = 255;

extern std::string AddWindowDefault;
extern std::string ReadFileDefault;
extern std::string WriteBlockDefault;

std::string NameOnly(std::string_view path);
bool HasExtension(std::string_view name, size_t& position);
void AddDefaultExt(std::string_view extension, std::string& name);
std::string FullPath(std::string_view name);
void CleanFileName(std::string& name);
// A typed or given name cleaned into a full path, with the default extension unless
// `no_extension`; "" after a message when no file can have that name.
std::string NameFromAnswer(std::string_view answer, bool no_extension);
std::string PromptFileName(std::string_view label, bool no_extension, std::string& default_name);

bool IsDeviceName(std::string_view name);
bool IsExistingFile(std::string_view name);
bool CheckIoError();

void OpenFileInWindow(std::string name);
// As a block (command 42) the text goes in at the cursor and becomes the block.
void ReadFileIntoWindow(const std::string& name, bool as_block);
void WriteTextFile(const std::string& name, bool quiet);
// The backup name ("X.BAK" for X.TXT and X); "" for a file that is itself its backup.
std::string BackupName(const std::string& name);
void WriteBlockFile(const std::string& name);

void CmdAbandonFile();   // 41
void CmdReadFile();      // 42
void CmdSaveContinue();  // 43
void CmdWriteBlock();    // 44
void CmdSaveExit();      // 45
void SaveAsPrompt();     // 151
bool ConfirmSaveModified();
void CmdLogDrive();      // 127
void CmdDefaultExt();    // 135

}  // namespace quill
