/*
 * Keeps the setup configuration record as a named resource under the root. PutSetupConfigResource
 * creates the type and name directories when needed and leaves exactly one language entry under
 * the name. FindSetupConfigResource reports separately whether that resource exists and whether
 * its first entry reads.
 */
#include "tools/kivpack/resources/setup_config_resource.h"

#include <string>

namespace kivpack {

namespace {

// The empty u"" literal makes the macro's narrow string literal join it as one UTF-16 literal, the
// form in which resource names are compared.
const std::u16string kType = u"" KIV_CONFIG_RESOURCE_TYPE;
const std::u16string kName = u"" KIV_CONFIG_RESOURCE_NAME;

}  // namespace

void PutSetupConfigResource(ResourceNode& root, const std::vector<unsigned char>& record) {
    ResourceNode& name = ResourceWithName(ResourceWithName(root, kType), kName);
    name.children.clear();
    ResourceWithId(name, 0).data = record;  // LANG_NEUTRAL: found whatever the user's language
}

StubSetupConfig FindSetupConfigResource(const ResourceNode& root) {
    StubSetupConfig found;
    const ResourceNode* type = FindNamedResource(root, kType);
    const ResourceNode* name = type ? FindNamedResource(*type, kName) : nullptr;
    // A name directory without any language entry counts as absent, like a missing one.
    if (name == nullptr || name->children.empty()) {
        return found;
    }
    found.present = true;
    const std::vector<unsigned char>& data = name->children.front().data;
    found.valid = ReadSetupConfig(data.data(), data.size(), &found.config) != 0;
    return found;
}

}  // namespace kivpack
