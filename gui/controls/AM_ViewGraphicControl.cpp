/*
 * Composes a picture in one offscreen buffer and filters an image in a second one, then draws the
 * finished picture into the caller's context. Both buffers are created by the first draw that
 * needs them and are resized in boundsChanged. The wheel and the context menu change the settings
 * that draw reads, and each such change calls invalidate. Menu items carry their setting as a
 * number above a base, which handleMenuCommand takes apart again.
 */
#include "gui/controls/AM_ViewGraphicControl.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_Blend.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"
#include "gui/render/AM_Noise.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const AM_ViewControl::SlotName kColourSlots[] = {"Background"};
// The order has to match the enum below, whose values are the slot indices passed to getGraphic.
const AM_ViewControl::SlotName kGraphicSlots[] = {"GraphicControlBackground", "EditImage"};
enum
{
    kGraphicBackground = 0,
    kGraphicEditImage = 1,
};
// Bases of three command ranges: wheel parameters take 50 to 59, blend modes start at 100 and
// scale algorithms at 200. A range must not grow into the next base, because handleMenuCommand
// tells them apart by size alone.
constexpr uint32_t kWheelCommand = 50;
constexpr uint32_t kBlendCommand = 100;
constexpr uint32_t kScaleCommand = 200;

// A pixel size for an offscreen buffer: whole pixels, at least 1, within what a context accepts.
int pixelSize(float size)
{
    // The negated test also sends NaN to 1, before the cast could meet it.
    if (!(size >= 1.0f))
        return 1;
    // The limit is applied while the value is still a float, since casting one beyond the int
    // range is undefined.
    return static_cast<int>(std::min(size, static_cast<float>(AM_Context::kMaxDimension)));
}
} // namespace

// The rows are indexed by WheelParameter, so their order must follow that enum. Each holds the
// menu label, the limits and the change per wheel event.
const AM_ViewGraphicControl::WheelRange AM_ViewGraphicControl::kWheelRanges[kWheelParameterCount] = {
    {"scale", 0.1f, 5.0f, 0.1f},       {"blur", 1.0f, 5.0f, 0.01f},        {"contrast", -1.0f, 1.0f, 0.01f},
    {"brightness", -1.0f, 1.0f, 0.01f}, {"gamma", 0.0f, 3.0f, 0.01f},       {"perlinAlpha", 0.0f, 3.0f, 0.01f},
    {"perlinBeta", 0.0f, 3.0f, 0.01f}, {"perlinN", 0.0f, 8.0f, 1.0f},      {"WorleySeed", 1.0f, 2.0f, 0.01f},
    {"WorleyZoom", 1.0f, 20.0f, 1.0f},
};

AM_ControlTypeRecord AM_ViewGraphicControl::typeRecord = {
    "GraphicControl", 128.0f, 128.0f, 0, AM_ViewGraphicControl::create, nullptr, 0};

AM_ViewControl* AM_ViewGraphicControl::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_ViewGraphicControl(viewMan, bounds);
}

AM_ViewGraphicControl::AM_ViewGraphicControl(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "GraphicControl %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    // The 1 and the 2 are the lengths of the colour and graphic slot arrays and must change with
    // them.
    setup(0, 0, nullptr, 0, nullptr, 1, kColourSlots, 2, kGraphicSlots, false);
}

// Defined here, where AM_Context is a complete type, which unique_ptr needs in order to delete the
// two buffers.
AM_ViewGraphicControl::~AM_ViewGraphicControl() = default;

// The caller owns the new context; draw puts it straight into a unique_ptr.
AM_Context* AM_ViewGraphicControl::createOffscreenContext(const AM_Rect& rect)
{
    return new AM_AGG_Context(pixelSize(rect.width), pixelSize(rect.height));
}

// The one mapping from parameter number to member. An unknown number gives null, and callers test
// for that before they index kWheelRanges with the same number.
float* AM_ViewGraphicControl::wheelField(int parameter)
{
    switch (parameter)
    {
    case kScale: return &scale;
    case kBlur: return &blur;
    case kContrast: return &contrast;
    case kBrightness: return &brightness;
    case kGamma: return &gammaValue;
    case kPerlinAlpha: return &perlinAlpha;
    case kPerlinBeta: return &perlinBeta;
    case kPerlinN: return &perlinN;
    case kWorleySeed: return &worleySeed;
    case kWorleyZoom: return &worleyZoom;
    default: return nullptr;
    }
}

float AM_ViewGraphicControl::getWheelValue(int parameter) const
{
    const float* field = const_cast<AM_ViewGraphicControl*>(this)->wheelField(parameter);
    return field ? *field : 0.0f;
}

void AM_ViewGraphicControl::setWheelValue(int parameter, float newValue)
{
    if (float* field = wheelField(parameter))
    {
        const WheelRange& range = kWheelRanges[parameter];
        *field = std::clamp(newValue, range.minimum, range.maximum);
        invalidate();
    }
}

void AM_ViewGraphicControl::boundsChanged()
{
    // Before the first draw there is no buffer to resize; draw then creates it at the current
    // size.
    if (picture)
    {
        picture->setSize(pixelSize(bounds.width), pixelSize(bounds.height));
        invalidate();
    }
    AM_Graphic* image = getGraphic(kGraphicEditImage);
    if (edit && image)
    {
        // This buffer follows the image's own size, not the control's, because scaling happens
        // later, when it is composited.
        edit->setSize(pixelSize(image->getWidth()), pixelSize(image->getHeight()));
        invalidate();
    }
}

AM_Rect AM_ViewGraphicControl::destinationRect(float pictureWidth, float pictureHeight, float imageWidth,
                                               float imageHeight, float imageScale)
{
    // Adding 0.5 before floor rounds to whole pixels. A 101 x 50 image at scale 1.5 becomes 152 x
    // 75; centred in 200 x 100 it starts at 24, 12.5, which is floored to 24, 12. An image larger
    // than the picture gets a negative origin.
    AM_Rect d{0.0f, 0.0f, std::floor(imageScale * imageWidth + 0.5f), std::floor(imageScale * imageHeight + 0.5f)};
    d.alignTo(AM_Rect{0.0f, 0.0f, pictureWidth, pictureHeight}, 21); // centred both ways
    d.x = std::floor(d.x);
    d.y = std::floor(d.y);
    return d;
}

void AM_ViewGraphicControl::draw(AM_Context* context)
{
    if (!context)
        return;
    // The buffer has its own origin, so this rectangle starts at 0, 0; the control's position
    // comes in with the final drawInto.
    const AM_Rect r{0.0f, 0.0f, bounds.width, bounds.height};
    if (!picture)
        picture.reset(createOffscreenContext(r));
    if (!picture)
        return;
    // Painting sessions clip to the whole buffer, also after a resize.
    picture->beginPaint();
    picture->setBlendMode(AM_Blend_Normal);
    // The buffer outlives a draw, so the last frame is erased before the layers are built up
    // again.
    picture->clear();
    if (AM_Colour* background = getColour(0))
    {
        picture->setPaint(background);
        picture->fillRect(r);
    }
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(picture.get(), r, 1.0f);

    AM_Graphic* image = getGraphic(kGraphicEditImage);
    if (image)
    {
        const AM_Rect e{0.0f, 0.0f, static_cast<float>(pixelSize(image->getWidth())),
                        static_cast<float>(pixelSize(image->getHeight()))};
        if (!edit)
            edit.reset(createOffscreenContext(e));
    }
    // createOffscreenContext is virtual and may return null, so the buffer is tested as well as
    // the image.
    if (image && edit)
    {
        const AM_Rect e{0.0f, 0.0f, static_cast<float>(pixelSize(image->getWidth())),
                        static_cast<float>(pixelSize(image->getHeight()))};
        edit->beginPaint();
        edit->clear();
        // The filters below work in place, so the image is drawn afresh each time; otherwise they
        // would pile up from draw to draw. Their order matters: noise comes last and is not
        // blurred or corrected.
        image->drawPlain(edit.get(), e, 1.0f);
        // Each filter is skipped at its neutral value, and with the initial settings none of them
        // runs.
        if (blur > 1.0f)
            edit->gaussianBlur(blur);
        if (brightness != 0.0f || contrast != 0.0f)
            edit->brightnessContrast(brightness, contrast);
        if (gammaValue != 1.0f)
            edit->gamma(gammaValue);
        // 0 turns this noise off. The wheel moves it in whole steps, so it reaches 1 to 8 octaves.
        if (perlinN >= 1.0f)
            renderPerlinNoise(edit.get(), perlinAlpha, perlinBeta, static_cast<int>(perlinN));
        if (worleySeed > 1.0f)
            renderCellNoise(edit.get(), worleySeed, worleyZoom);

        // An unknown blend mode from a script (-1) leaves the edit image out.
        if (blendMode >= 0 && blendMode < AM_BlendModeCount)
        {
            const AM_Rect d = destinationRect(r.width, r.height, e.width, e.height, scale);
            // The \"selected\" entry is not used as a mode of its own here: it composites as
            // normal.
            picture->setBlendMode(blendMode == AM_Blend_Selected ? AM_Blend_Normal : blendMode);
            picture->setScaleAlgorithm(scaleAlgorithm);
            edit->compositeInto(picture.get(), d, picture->getBlendMode());
            // The mode stays set on the picture, so it is put back once the image is in.
            picture->setBlendMode(AM_Blend_Normal);
        }
        edit->endPaint();
    }
    picture->endPaint();
    // The picture is closed before it is used as a source. Only this step uses the blend mode of
    // the caller's context.
    picture->drawInto(context, bounds, context->getBlendMode());
}

std::vector<AM_ValueMenuItem> AM_ViewGraphicControl::buildMenuItems() const
{
    using namespace AM_ValueControlKit;
    std::vector<AM_ValueMenuItem> items;
    // The row number is added to the base: brightness, row 3, becomes command 53 in the upper 16
    // bits with kind 5 below.
    for (int i = 0; i < kWheelParameterCount; ++i)
        items.push_back(menuItem(kWheelRanges[i].name, command(kWheelCommand + i), i == wheelParameter));
    // A submenu heading needs no command of its own. The level 1 items pushed after it belong to
    // it, so they must follow it directly.
    items.push_back(menuItem("Blendmode", 0));
    items.back().submenu = true;
    for (int mode = 0; mode < AM_BlendModeCount; ++mode)
    {
        items.push_back(menuItem(AM_BlendModeKeywords[mode], command(kBlendCommand + mode), mode == blendMode));
        items.back().level = 1;
    }
    items.push_back(menuItem("Scale Algorithm", 0));
    items.back().submenu = true;
    for (int algorithm = 0; algorithm < AM_ScaleAlgorithmCount; ++algorithm)
    {
        items.push_back(menuItem(AM_ScaleAlgorithmNames[algorithm], command(kScaleCommand + algorithm),
                                 algorithm == scaleAlgorithm));
        items.back().level = 1;
    }
    return items;
}

bool AM_ViewGraphicControl::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if ((buttons & AM_Input_Secondary) == 0)
    {
        invalidate();
        return false;
    }
    // The result is not needed: a choice takes effect in handleMenuCommand, and the press is not
    // tracked either way.
    AM_ValueControlKit::showMenu(this, point, AM_ValueControlKit::kPlayMenu, buildMenuItems());
    return false;
}

bool AM_ViewGraphicControl::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    float* field = wheelField(wheelParameter);
    if (!field)
        return false;
    // Only the sign of delta counts: one event moves one step, however large it is, and 0 counts
    // as upward. At scale 5.0 a further step up stays at 5.0.
    const WheelRange& range = kWheelRanges[wheelParameter];
    *field = std::clamp(*field + (delta >= 0.0f ? range.step : -range.step), range.minimum, range.maximum);
    AM_STD::debugPrint("%s: %f", range.name, static_cast<double>(*field));
    invalidate();
    return true;
}

// itemIndex is the menu's "selected" word: 0 for an item that was not chosen.
bool AM_ViewGraphicControl::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    // The low 16 bits hold the kind that command() adds by default, 5. Items of other kinds go on
    // to the base class.
    if ((item & 0xffff) == kOwnMenuGroup)
    {
        if (menuId == kDesignMenu)
            return true;
        if (menuId == 0)
        {
            const uint32_t command = item >> 16;
            // The bases are tested from the highest down, since a scale command also exceeds the
            // lower two. For example 0x00670005 is command 103, blend mode 3. A number past the
            // end of its range changes no setting but still counts as handled.
            if (command >= kScaleCommand)
            {
                if (command - kScaleCommand < static_cast<uint32_t>(AM_ScaleAlgorithmCount))
                    scaleAlgorithm = static_cast<int32_t>(command - kScaleCommand);
            }
            else if (command >= kBlendCommand)
            {
                if (command - kBlendCommand < static_cast<uint32_t>(AM_BlendModeCount))
                    blendMode = static_cast<int32_t>(command - kBlendCommand);
            }
            else if (command >= kWheelCommand)
            {
                if (command - kWheelCommand < static_cast<uint32_t>(kWheelParameterCount))
                    wheelParameter = static_cast<int32_t>(command - kWheelCommand);
            }
            invalidate();
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_ViewGraphicControl::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    // Only modes with a keyword are written (an unknown one read from a script has none).
    if (file && blendMode > 0 && blendMode < AM_BlendModeCount)
        AM_ScriptWriter::writeProperty(file, getName(), "blendMode", 0, AM_BlendModeKeywords[blendMode]);
}

void AM_ViewGraphicControl::setProperty(const char* propertyName, int id, const char* valueText)
{
    // The base class sees each property first, this control's own included.
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (propertyName && valueText && std::strcmp(propertyName, "blendMode") == 0)
        blendMode = findKeyword(AM_BlendModeKeywords, valueText);
}

void AM_ViewGraphicControl::renderPerlinNoise(AM_Context* context, float alpha, float beta, int octaves)
{
    AM_Noise::renderPerlinNoise(context, 1.0f, 1.0f, alpha, beta, octaves);
}

void AM_ViewGraphicControl::renderCellNoise(AM_Context* context, float seed, float zoom)
{
    // The seed comes from a script: keep its conversion to an integer defined.
    const float bounded = seed >= -2.0e9f ? std::min(seed, 2.0e9f) : -2.0e9f;
    // A NaN seed fails the comparison above and so takes the lower bound.
    AM_Noise::renderCellNoise(context, static_cast<int>(bounded), zoom);
}
