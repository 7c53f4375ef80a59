// The example files of each tool, in the resource directory's "examples" folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"
#include "records/records.h"

namespace qd::app {

Result<records::ExamplePaths> example_paths(const std::filesystem::path& resource_dir,
                                            const std::string& tool);

}  // namespace qd::app
