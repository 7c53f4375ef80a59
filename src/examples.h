// The example files of each tool, in the resource directory's "examples" folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"
#include "records/records.h"

namespace qd::app {

Result<records::ExamplePaths> example_paths(const std::filesystem::path& resource_dir,
                                            const std::string& tool);

// Where an installed program keeps its data, relative to the folder that holds the program.
inline constexpr const char* kInstalledDataDir = "../share/quandrel";

// The resource directory of the program at `program` (its own path, links resolved): the installed
// data folder found from the program's own location, so an installed tree can be moved; else the
// program's own folder when it holds "examples"; and only for the program run from the build tree
// (`program` inside `build_bin_dir`) the source tree. An installed program never falls back to a
// source tree, even one that exists on the machine.
Result<std::filesystem::path> find_resource_dir(const std::filesystem::path& program,
                                                const std::filesystem::path& build_bin_dir,
                                                const std::filesystem::path& source_root);

}  // namespace qd::app
