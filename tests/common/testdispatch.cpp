// The main of a folder's test binary: it holds every test program of the folder, each
// with its own main renamed (tests/CMakeLists.txt), and runs the one named by
//   - the first argument:       <binary> <test name> [QtTest arguments]
//   - the program's own name:   a link <test name> -> <binary> in the same folder
//   - NRQ_TEST_PROGRAM:         set for the test's children, so a test that starts
//                               itself again (applicationFilePath()) gets the same test.
// A binary that holds one test runs it without a name.

#include "testdispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const ProgramVariable = "NRQ_TEST_PROGRAM";

const NrqTestEntry* find(const NrqTestEntry* tests, int count, const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(tests[i].name, name) == 0)
            return &tests[i];
    }
    return nullptr;
}

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

int nrqDispatchTests(const NrqTestEntry* tests, int count, int argc, char** argv)
{
    int skip = 0;
    const NrqTestEntry* test = argc > 1 ? find(tests, count, argv[1]) : nullptr;
    if (test)
        skip = 1;
    if (!test && argc > 0)
        test = find(tests, count, baseName(argv[0]));
    if (!test)
        test = find(tests, count, std::getenv(ProgramVariable));
    if (!test && count == 1)
        test = &tests[0];
    if (!test) {
        std::fprintf(stderr, "usage: %s <test> [QtTest arguments]\ntests:\n", argc > 0 ? argv[0] : "tests");
        for (int i = 0; i < count; ++i)
            std::fprintf(stderr, "  %s\n", tests[i].name);
        return 2;
    }
    ::setenv(ProgramVariable, test->name, 1);

    // The test sees itself as the program it was on its own: the application name (and so
    // QSettings' file names) comes from argv[0].
    std::string program = argc > 0 ? std::string(argv[0]) : std::string();
    const std::string::size_type slash = program.rfind('/');
    program = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + test->name;
    std::vector<char*> arguments;
    arguments.push_back(&program[0]);
    for (int i = 1 + skip; i < argc; ++i)
        arguments.push_back(argv[i]);
    const int size = int(arguments.size());
    arguments.push_back(nullptr);
    return test->main(size, arguments.data());
}
