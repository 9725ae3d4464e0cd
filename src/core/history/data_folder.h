// Where the files the tool keeps for its user live (the update history, the
// virtual device's image): the user's own folders, or, in portable mode, a
// folder beside the program.
//
// Portable mode is the user's choice, made by putting a file named
// "orvane.portable" (any content, even empty) beside the program
// (orvane.exe, orvane-cli.exe). The files then live in "orvane-data" beside
// it, so a copy on a USB stick carries its history along and leaves nothing
// in the profile of the machine it runs on. Without the file nothing is
// written next to the program. A job's temporary files stay in the user's
// temporary folder either way: they go when the job ends.
#pragma once

#include <string>

namespace orvane {

inline constexpr const char* kPortableMarkerName = "orvane.portable";
inline constexpr const char* kPortableDataName = "orvane-data";

// The folder of the running program, without a separator at its end; empty
// when the system cannot tell it.
std::string ProgramFolder();

// The portable data folder of a program in `programFolder`: "orvane-data"
// inside it when the marker there is a file (a folder of that name is not
// the marker); empty when it is not or `programFolder` is empty.
std::string PortableDataFolderOf(const std::string& programFolder);

// The running program's portable data folder; empty when not portable.
std::string PortableDataFolder();

// The folder of the tool's own files for this user (the virtual device's
// image): the portable data folder, else $XDG_DATA_HOME/orvane (or
// ~/.local/share/orvane; on Windows %LOCALAPPDATA%\orvane); empty when the
// environment names none.
std::string UserDataFolder();

// The separator of this system's paths.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Creates every missing folder of `dir` (a UTF-8 path; on Linux with mode
// 0700). False with `error` when one cannot be made.
bool MakeFolders(const std::string& dir, std::string* error);

}  // namespace orvane
