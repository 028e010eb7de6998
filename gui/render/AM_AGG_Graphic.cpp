/*
 * Loads PNG pixels for graphics and shares them through one list keyed by full path and file name.
 * An acquire without pixels first searches that list, and only on a miss decodes the file and
 * inserts the result. However often it is acquired, a graphic holds one cache use while its pixel
 * pointer is set, and unload returns that use. Drawing passes the graphic itself to the
 * anti-aliased context.
 */
#include "gui/render/AM_AGG_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"
#include "gui/AM_ViewMan.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_AGG_PixelMap.h"
#include "gui/render/AM_PngDecoder.h"
#include "platform/made_at_load.h"
#include "platform/notices.h"

#include <cstring>
#include <list>
#include <memory>
#include <new>

namespace
{
struct CacheRecord
{
    std::string fullPath;
    std::string fileName;
    std::unique_ptr<AM_AGG_PixelMap> pixelMap;
    int useCount = 0;
};

// Newest first. Never destroyed, so a graphic that outlives the process's static objects can still unload; in static
// storage rather than on the heap, so an unloaded library leaves no block behind (but the pictures still cached).
std::list<CacheRecord>& imageCache()
{
    // The list is built in place on the first call, and since it is reached through a pointer, no
    // destructor is registered for it at exit.
    alignas(std::list<CacheRecord>) static unsigned char storage[sizeof(std::list<CacheRecord>)];
    static auto* const cache = ::new (static_cast<void*>(storage)) std::list<CacheRecord>();
    return *cache;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiRender)]] void makeAtLoad() { imageCache(); }

// A hit already counts the caller as a user, so each successful lookup needs one matching release;
// a miss changes nothing.
AM_AGG_PixelMap* lookUp(const std::string& fullPath, const char* fileName)
{
    for (CacheRecord& record : imageCache())
    {
        if (record.fullPath == fullPath && record.fileName == fileName)
        {
            ++record.useCount;
            return record.pixelMap.get();
        }
    }
    return nullptr;
}

// The record starts with one use, the caller's. The returned pointer stays valid while other
// records come and go, because the map is held by its own unique_ptr.
AM_AGG_PixelMap* insert(std::unique_ptr<AM_AGG_PixelMap> pixelMap, const std::string& fullPath,
                        const char* fileName)
{
    imageCache().push_front(CacheRecord{fullPath, fileName, std::move(pixelMap), 1});
    return imageCache().front().pixelMap.get();
}

// Finds the record by the map's address. Dropping the last use erases the record and frees the
// pixels, so the caller must forget its pointer afterwards.
void release(const AM_AGG_PixelMap* pixelMap)
{
    auto& cache = imageCache();
    for (auto it = cache.begin(); it != cache.end(); ++it)
    {
        if (it->pixelMap.get() == pixelMap)
        {
            if (--it->useCount <= 0)
                cache.erase(it);
            return;
        }
    }
}
} // namespace

AM_AGG_Graphic::AM_AGG_Graphic(AM_ViewMan* owner, const char* path, const char* file, int theme)
    : AM_PngGraphic(owner, file, theme), fullPath(path ? path : "")
{
    const size_t length = file ? std::strlen(file) : 0;
    char graphicName[kNameCapacity] = {};
    // Short names lose their extension; long ones keep their first 30 characters (whole UTF-8 characters).
    // A short name is whole and keeps every byte; only a long one is cut, then on a character boundary.
    const size_t kept = length < 31 ? (length > 4 ? length - 4 : 0) : AM_Utf8::fitPrefix(file, length, 30);
    // For example, "knob.png" has 8 bytes, so 4 are kept and the name is "knob"; a name of 4 bytes
    // or fewer gives an empty one. A null file has length 0 and is never read here.
    if (kept)
        std::memcpy(graphicName, file, kept);
    setName(graphicName);
}

AM_AGG_Graphic::~AM_AGG_Graphic()
{
    unload();
}

bool AM_AGG_Graphic::acquire()
{
    // The base runs on every acquire, but the cache use below is taken only while no pixels are
    // held.
    AM_PngGraphic::acquire();
    if (!pixelMap)
    {
        pixelMap = lookUp(fullPath, fileName);
        if (!pixelMap)
        {
            auto decoded = std::make_unique<AM_AGG_PixelMap>();
            // On any failure the new map is freed at the end of this block and nothing is cached,
            // so the next acquire tries the file again.
            switch (AM_PngDecoder::decodeFile(fullPath.c_str(), *decoded))
            {
            case AM_PngDecoder::Result::Ok:
                pixelMap = insert(std::move(decoded), fullPath, fileName);
                break;
            case AM_PngDecoder::Result::OpenFailed:
                AM_STD::debugPrint("Can't open '%s'", fullPath.c_str());
                break;
            case AM_PngDecoder::Result::ReadStructFailed:
                platform::postNotice("PNG loading", "png_ptr == NULL");
                break;
            case AM_PngDecoder::Result::InfoStructFailed:
                platform::postNotice("PNG loading", "info_ptr == NULL");
                break;
            case AM_PngDecoder::Result::ReadFailed:
                AM_STD::debugPrint("problem reading '%s'", fullPath.c_str());
                break;
            }
        }
        if (pixelMap)
            scanAlpha();
    }
    if (pixelMap)
    {
        width = static_cast<float>(pixelMap->width());
        height = static_cast<float>(pixelMap->height());
    }
    return pixelMap != nullptr;
}

void AM_AGG_Graphic::scanAlpha()
{
    const uint8_t* p = pixelMap->bits();
    const size_t count = static_cast<size_t>(pixelMap->width()) * pixelMap->height();
    bool transparent = false;
    // Byte 3 of each 4-byte pixel is its alpha; the scan stops at the first value below 255. An
    // empty map has count 0, so its null bits are not read.
    for (size_t i = 0; i < count && !transparent; ++i)
        transparent = p[i * 4 + 3] != 255;
    if (!transparent && viewMan && viewMan->isDesignMode())
    {
        transparent = true;
        AM_STD::debugPrint("overriding Alpha - %s\n", fileName);
    }
    alpha = transparent;
}

void AM_AGG_Graphic::unload()
{
    // The check and the reset below keep a repeated unload, or the destructor's after an explicit
    // one, from returning the same use twice.
    if (pixelMap)
        release(pixelMap);
    pixelMap = nullptr;
}

float AM_AGG_Graphic::getWidth() const
{
    return pixelMap ? static_cast<float>(pixelMap->width()) : width;
}

float AM_AGG_Graphic::getHeight() const
{
    return pixelMap ? static_cast<float>(pixelMap->height()) : height;
}

void AM_AGG_Graphic::draw(AM_Context* context, const AM_Rect& rect, float /*value*/, float angle, float drawAlpha,
                          AM_Colour* /*colour0*/, AM_Colour* /*colour1*/)
{
    // The cast yields null for any other kind of context, and for a null one.
    if (auto* aggContext = dynamic_cast<AM_AGG_Context*>(context))
        aggContext->drawGraphic(this, rect, angle, drawAlpha);
}

void AM_AGG_Graphic::drawPlain(AM_Context* context, const AM_Rect& rect, float /*value*/)
{
    if (auto* aggContext = dynamic_cast<AM_AGG_Context*>(context))
        aggContext->drawGraphicFit(this, rect);
}

int AM_AGG_Graphic::cachedImageCount()
{
    return static_cast<int>(imageCache().size());
}

// Only reads the count, unlike lookUp; null arguments match as empty strings.
int AM_AGG_Graphic::cachedUseCount(const char* path, const char* file)
{
    for (const CacheRecord& record : imageCache())
        if (record.fullPath == (path ? path : "") && record.fileName == (file ? file : ""))
            return record.useCount;
    return 0;
}
