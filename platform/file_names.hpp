// Names of files on the desktop: a path's folder and last name, the name its
// symbolic links lead to, and whether two names are one file to write.
#pragma once

#include <string>

namespace platform {

// Splits a path into its folder ("." for a bare name, "/" for a name in the
// root) and its last name, empty for a path that ends in a slash.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

// Follows symbolic links from the path to the name that is written: the
// file a link points at is replaced, not the link. A dangling link is
// written through, creating the file it names, as the shell's > does.
// Returns 0 or the reason it cannot; whatever else is wrong with the path
// is found when it is opened.
int FollowLinks(std::string path, std::string& resolved);

// True when writing both names would write one regular file, so that the
// second would take the first's place: the same file however spelled
// (./x.png and x.png, a hard link, a symbolic link), or, where neither is
// there yet, the same name in the same folder once links are followed.
// Anything else that both lead to (a device such as /dev/null, a FIFO, a
// pipe or a terminal through /dev/stdout) is written straight through, one
// after the other, as the user may mean.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
