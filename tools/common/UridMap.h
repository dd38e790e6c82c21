#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavrel::lv2
{
/** URIs to numbers and back, shared by the host and the plug-in's threads. */
class UridMap
{
public:
    UridMap()
    {
        mapData.handle = this;
        mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        { return static_cast<UridMap*> (handle)->map (uri); };
        unmapData.handle = this;
        unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        { return static_cast<const UridMap*> (handle)->unmap (urid); };
    }

    LV2_URID map (const std::string& uri)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = ids.find (uri); found != ids.end())
            return found->second;

        uris.push_back (std::make_unique<std::string> (uri));
        const auto id = static_cast<LV2_URID> (uris.size()); // 0 means "no URID" in LV2
        ids.emplace (uri, id);
        return id;
    }

    const char* unmap (LV2_URID urid) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    mutable std::mutex lock; // the plug-in may map from its own threads
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // stable addresses for unmap
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};
} // namespace kavrel::lv2
