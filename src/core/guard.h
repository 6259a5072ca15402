// guard.h: no output ever overwrites one of the run's inputs.
//
// Every mode declares its files once, after it has read its options and before it opens any of
// them (the order of the later opens then does not matter):
//     guardFiles({inName, refName}, {outName, statsName});
// An output that names the same file as an input (same device and inode: another spelling, a
// symbolic or a hard link) or as another output ends the run with a message before anything is
// opened for writing. Empty names (options not given) and "-" (a standard stream) are skipped.
//
// Writer::open repeats the check for every file it opens, against the declared inputs, every
// input that is open at that moment and every open output. The dispatcher also declares the value
// of every FILE option of the mode but "-out" and "-log" as an input before the mode runs, so a
// mode without the declaration is protected too; the declaration adds the files the options do
// not name (outputs made from other names) and checks every output before the first is created.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

// The run's inputs and outputs, as described above. May be called more than once; inputs stay
// protected for the rest of the run.
void guardFiles(std::initializer_list<std::string_view> inputs, std::initializer_list<std::string_view> outputs);

// One more input to protect, for modes whose inputs are only known while they run.
void protectInput(std::string_view path);

// Ends the run with a message when path names a protected or open input, or an open output.
// Called by Writer::open before it creates or empties the file.
void refuseOverwrite(const std::string& path);

// The guard's view of open files, kept by InputFile and Writer: who opened the file on fd.
void noteInputOpen(const void* who, int fd, const std::string& path);
void noteOutputOpen(const void* who, int fd, const std::string& path);
void noteClosed(const void* who);

// Forgets the declared inputs (for many runs in one process, as in tests and fuzz drivers).
void resetGuard();
