// The setup configuration (container/setup_config.h) as a resource of the
// stub: put into a resource tree by a build, found again by `list`.
#ifndef KIV_TOOLS_KIVPACK_SETUP_CONFIG_RESOURCE_H
#define KIV_TOOLS_KIVPACK_SETUP_CONFIG_RESOURCE_H

#include <vector>

#include "container/setup_config.h"
#include "tools/kivpack/resources/resource_tree.h"

namespace kivpack {

// Puts `record` (made by WriteSetupConfig) into `root` as the resource
// KIVSETUP/CONFIG in the neutral language, replacing every language of any
// earlier one, so a stub holds one configuration at most.
void PutSetupConfigResource(ResourceNode& root, const std::vector<unsigned char>& record);

// What a stub's resource tree says about its configuration.
struct StubSetupConfig {
    bool present = false;  // the resource exists
    bool valid = false;    // and reads: the bootstrapper follows it
    SetupConfig config{};  // zero unless valid
};

// Finds the configuration in `root` and reads it as the bootstrapper does
// (the first language of KIVSETUP/CONFIG).
StubSetupConfig FindSetupConfigResource(const ResourceNode& root);

}  // namespace kivpack

#endif
