#include "tools/kivpack/resources/setup_config_resource.h"

#include <algorithm>
#include <string>

namespace kivpack {

namespace {

const std::u16string kType = u"" KIV_CONFIG_RESOURCE_TYPE;
const std::u16string kName = u"" KIV_CONFIG_RESOURCE_NAME;

const ResourceNode* FindNamed(const ResourceNode& dir, const std::u16string& name) {
    for (const ResourceNode& c : dir.children) {
        if (c.named && c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// The entry named `name` among dir's children, added (empty) in its sorted
// place among the named entries when there is none: the loader finds names
// by binary search.
ResourceNode& NamedEntry(ResourceNode& dir, const std::u16string& name) {
    if (const ResourceNode* found = FindNamed(dir, name)) {
        return const_cast<ResourceNode&>(*found);
    }
    auto place = std::find_if(dir.children.begin(), dir.children.end(),
                              [&name](const ResourceNode& c) { return !c.named || c.name > name; });
    ResourceNode node;
    node.named = true;
    node.name = name;
    return *dir.children.insert(place, node);
}

}  // namespace

void PutSetupConfigResource(ResourceNode& root, const std::vector<unsigned char>& record) {
    ResourceNode& name = NamedEntry(NamedEntry(root, kType), kName);
    name.children.clear();
    ResourceWithId(name, 0).data = record;  // LANG_NEUTRAL: found whatever the user's language
}

StubSetupConfig FindSetupConfigResource(const ResourceNode& root) {
    StubSetupConfig found;
    const ResourceNode* type = FindNamed(root, kType);
    const ResourceNode* name = type ? FindNamed(*type, kName) : nullptr;
    if (name == nullptr || name->children.empty()) {
        return found;
    }
    found.present = true;
    const std::vector<unsigned char>& data = name->children.front().data;
    found.valid = ReadSetupConfig(data.data(), data.size(), &found.config) != 0;
    return found;
}

}  // namespace kivpack
