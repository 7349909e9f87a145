// A fresh folder below $TMPDIR for a test's files, removed with everything in it.
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Distribution::testing {

// Owns its folder, and copying is deleted because a copy's destructor would remove the folder
// while the other object still used it.
struct TemporaryFolder {
    TemporaryFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp writes the final name over the six X's in
        // place, so `pattern` is the real path only after it succeeds.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov-master-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TemporaryFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        // A folder that cannot be opened gives the same empty list as an empty one.
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") found.emplace_back(entry->d_name);
            ::closedir(dir);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Stays empty when mkdtemp failed, and the destructor then removes nothing.
    std::string path;
};

// Returns an empty string both for an empty file and for one that cannot be opened.
inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace Distribution::testing
