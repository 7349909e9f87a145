// Reads a CxF3 file that a step wrote with Python's own XML parser, apart from our reader: the
// creator, the creator version (the first tag), the document's name, the other tags in order and
// the names of the measurement objects.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "libs/base/tests/child_process.h"

namespace postprocessing_test {

struct ExpectedCxF {
    std::string creator;  // all UTF-8
    std::string version;
    std::string name;
    std::vector<std::pair<std::string, std::string>> tags;  // after the version's tag
    std::vector<std::string> objects;
};

inline constexpr const char* kCxFCheckScript = R"(
import sys
import xml.etree.ElementTree as ET

def local(tag):
    return tag.rsplit('}', 1)[-1]

path, creator, version, name, tagCount = sys.argv[1:6]
rest = sys.argv[6:]
tags = [(rest[2 * i], rest[2 * i + 1]) for i in range(int(tagCount))]
objects = rest[2 * int(tagCount):]
root = ET.parse(path).getroot()
assert local(root.tag) == 'CxF', root.tag
info = [e for e in root if local(e.tag) == 'FileInformation']
assert len(info) == 1, 'FileInformation'
fields = {local(e.tag): e for e in info[0]}
assert fields['Creator'].text == creator, ('creator', fields['Creator'].text)
assert fields['Description'].text == name, ('name', fields['Description'].text)
found = [(e.get('Name'), e.get('Value')) for e in info[0] if local(e.tag) == 'Tag']
assert found == [('ApplicationVersion', version)] + tags, ('tags', found)
names = [e.get('Name') for e in root.iter() if local(e.tag) == 'Object']
assert names == objects, ('objects', names)
print('checked')
)";

// Fails the calling test with the script's complaint.
inline void expectCxFFileReadsAsPython(const std::string& path, const ExpectedCxF& expected) {
    std::vector<std::string> arguments = {"-c", kCxFCheckScript, path, expected.creator, expected.version,
                                          expected.name, std::to_string(expected.tags.size())};
    for (const auto& [tag, value] : expected.tags) {
        arguments.push_back(tag);
        arguments.push_back(value);
    }
    for (const auto& object : expected.objects) arguments.push_back(object);
    ov::test::ChildProcess check("/usr/bin/python3", arguments);
    ASSERT_TRUE(check.started()) << "/usr/bin/python3";
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace postprocessing_test
