// Shared pieces of the AxF store tests: temporary files, a collector of the AxF logger's
// records, and small writers that build files through the HDF5 C API (as another program
// would) to check what the store reads.
#pragma once

#include <gtest/gtest.h>
#include <hdf5.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/utils/tests/log_capture.h"

namespace axf::test {

// Records the AxF logger's lines while it exists (the core is switched on meanwhile).
class LogCapture : public KORVELT::utils::test::LogCapture {
public:
    LogCapture();
};

inline std::wstring wide(const std::filesystem::path& path) { return ov::from_utf8(path.string()); }

// An HDF5 id closed at the end of the scope.
struct H5Id {
    hid_t id;
    explicit H5Id(hid_t value) : id(value) {}
    ~H5Id() {
        if (id >= 0) H5Idec_ref(id);
    }
    H5Id(const H5Id&) = delete;
    H5Id& operator=(const H5Id&) = delete;
    operator hid_t() const { return id; }
};

inline hid_t createPlainFile(const std::filesystem::path& path) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
}

inline void writeIntAttribute(hid_t object, const char* name, std::int32_t value) {
    H5Id space(H5Screate(H5S_SCALAR));
    H5Id attribute(H5Acreate2(object, name, H5T_NATIVE_INT32, space, H5P_DEFAULT, H5P_DEFAULT));
    H5Awrite(attribute, H5T_NATIVE_INT32, &value);
}

inline void writeVersionAttributes(hid_t file, std::int32_t major, std::int32_t minor, std::int32_t revision) {
    writeIntAttribute(file, "axf.version.major", major);
    writeIntAttribute(file, "axf.version.minor", minor);
    writeIntAttribute(file, "axf.version.revision", revision);
}

// A scalar variable-length string attribute, as the store writes "axf.type".
inline void writeTextAttribute(hid_t object, const char* name, const std::string& text,
                               H5T_cset_t cset = H5T_CSET_ASCII) {
    H5Id type(H5Tcopy(H5T_C_S1));
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, cset);
    H5Id space(H5Screate(H5S_SCALAR));
    H5Id attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT));
    const char* p = text.c_str();
    H5Awrite(attribute, type, &p);
}

// A scalar string dataset marked as a link, as the store writes one.
inline void writeLinkDataset(hid_t group, const char* name, const std::string& target) {
    H5Id type(H5Tcopy(H5T_C_S1));
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    H5Id space(H5Screate(H5S_SCALAR));
    H5Id set(H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    const char* text = target.c_str();
    H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &text);
    writeTextAttribute(set, "axf.datatype", "link");
}

// A group with tracked and indexed creation order, typed unless `type` is empty.
inline hid_t makeGroup(hid_t parent, const char* name, const std::string& type) {
    H5Id list(H5Pcreate(H5P_GROUP_CREATE));
    H5Pset_link_creation_order(list, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    const hid_t group = H5Gcreate2(parent, name, H5P_DEFAULT, list, H5P_DEFAULT);
    if (!type.empty()) writeTextAttribute(group, "axf.type", type);
    return group;
}

// A versioned (1.9.0) file whose content `build` makes below the root group.
template <class Build>
void makeAxFFile(const std::filesystem::path& path, Build build) {
    H5Id file(createPlainFile(path));
    writeVersionAttributes(file, 1, 9, 0);
    H5Id root(H5Gopen2(file, "/", H5P_DEFAULT));
    build(static_cast<hid_t>(root));
}

inline std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Below `parent`: groups P0 and Q0; at every level both Pi and Qi link a child "a" to Pi+1 and a
// child "b" to Qi+1 (hard links), so the last level is reached by 2^levels paths. The last P
// holds a group "op" of type `leafType`.
inline void addSharedChain(hid_t parent, int levels, const std::string& leafType) {
    hid_t p = makeGroup(parent, "P0", "");
    hid_t q = makeGroup(parent, "Q0", "");
    for (int i = 1; i < levels; ++i) {
        const hid_t nextP = makeGroup(p, "a", "");
        const hid_t nextQ = makeGroup(p, "b", "");
        H5Lcreate_hard(p, "a", q, "a", H5P_DEFAULT, H5P_DEFAULT);
        H5Lcreate_hard(p, "b", q, "b", H5P_DEFAULT, H5P_DEFAULT);
        H5Gclose(p);
        H5Gclose(q);
        p = nextP;
        q = nextQ;
    }
    H5Id op(makeGroup(p, "op", leafType));
    H5Gclose(p);
    H5Gclose(q);
}

// Below `parent`: `count` plain groups g0000000, g0000001, ..., each but the first with a hard link
// "p" to the one before, so the groups chain through their second links as long as there are
// groups, while none is nested more than one level below `parent`.
inline void addSharedGroupChain(hid_t parent, int count) {
    const auto name = [](int k) {
        char text[16];
        std::snprintf(text, sizeof text, "g%07d", k);
        return std::string(text);
    };
    for (int k = 0; k < count; ++k) {
        H5Id group(H5Gcreate2(parent, name(k).c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        if (k > 0) H5Lcreate_hard(parent, name(k - 1).c_str(), group, "p", H5P_DEFAULT, H5P_DEFAULT);
    }
}

// Runs `work` on a thread of its own with a stack of `stackBytes`, and waits for it at most
// `limit`, ending the program as runBounded does. Exceptions of the work reach the caller.
template <class Work>
void runOnStack(Work work, std::size_t stackBytes, std::chrono::seconds limit = std::chrono::seconds(30)) {
    struct Job {
        Work work;
        std::promise<void> done;
    };
    auto* job = new Job{std::move(work), {}};
    std::future<void> finished = job->done.get_future();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* job = static_cast<Job*>(argument);
            try {
                job->work();
                job->done.set_value();
            } catch (...) {
                job->done.set_exception(std::current_exception());
            }
            return nullptr;
        },
        job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete job;
        FAIL() << "no thread with a stack of " << stackBytes << " bytes";
    }
    if (finished.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the work did not end within " << limit.count() << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    pthread_join(thread, nullptr);
    delete job;
    finished.get();
}

// Runs `work` on a worker thread and waits for it at most `limit`. Work that does not end in
// time fails the test and ends the program at once: a walk that regresses fails the suite
// instead of hanging it. Exceptions of the work reach the caller.
template <class Work>
void runBounded(Work work, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread worker([work = std::move(work), done]() mutable {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the work did not end within " << limit.count() << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    worker.join();
    finished.get();
}

}  // namespace axf::test
