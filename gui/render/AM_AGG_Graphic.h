#pragma once
// AM_AGG_Graphic: the bitmap graphic the editor draws with. A PNG graphic whose pixels are decoded from its file
// (AM_PngDecoder) on the first acquire and drawn through the anti-aliased context. All graphics and editors of the
// process that name the same file share one decoded pixel map through a process-wide image cache (newest first,
// counted by use): the file is decoded once, and its pixels are freed when the last user unloads them.
//
// Ownership: the cache owns the pixel maps; a graphic only borrows the one it holds between acquire and unload.
// Threads: UI thread only; the cache is process-wide and takes no lock (all editors share the host's UI thread).
// Failures: a file that cannot be opened or decoded leaves the graphic without pixels (logged); its size stays the
// stored one and every draw of it logs "Graphic is NULL" and draws nothing.

#include "gui/render/AM_Graphic.h"

#include <string>

class AM_AGG_PixelMap;

class AM_AGG_Graphic : public AM_PngGraphic
{
public:
    // The PNG graphic with the file name and theme index; no pixels yet. The name is the file name less its last
    // four characters (".png") when the file name is shorter than 31 characters, else its first 30 characters.
    AM_AGG_Graphic(AM_ViewMan* viewMan, const char* fullPath, const char* fileName, int themeIndex);
    // unload, then the graphic base.
    ~AM_AGG_Graphic() override;

    // Counts a use (base); without pixels takes them from the cache or decodes the file; then width and height
    // become the image's. True when the graphic holds pixels afterwards.
    bool acquire() override;
    float getWidth() const override;
    float getHeight() const override;
    // The context's drawGraphic(this, rect, angle, alpha); value and colours are ignored. Nothing unless the
    // context is an anti-aliased one.
    void draw(AM_Context* context, const AM_Rect& rect, float value, float angle, float alpha, AM_Colour* colour0,
              AM_Colour* colour1) override;
    // The context's drawGraphicFit(this, rect).
    void drawPlain(AM_Context* context, const AM_Rect& rect, float value) override;

    // Gives the pixels back to the cache and forgets them; the next acquire fetches or decodes them again.
    virtual void unload();

    // The pixels while loaded, else NULL.
    const AM_AGG_PixelMap* getPixelMap() const { return pixelMap; }
    const char* getFullPath() const { return fullPath.c_str(); }

    // The process-wide image cache, for tests: the number of records, and the use count of the record of a path
    // and file name (0 when none).
    static int cachedImageCount();
    static int cachedUseCount(const char* fullPath, const char* fileName);

private:
    // hasAlpha: any pixel not opaque, or the graphic's view manager in design mode (the opaque fast copies are not
    // used while designing).
    void scanAlpha();

    std::string fullPath;
    AM_AGG_PixelMap* pixelMap = nullptr;
};
