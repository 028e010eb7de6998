#pragma once
// AM_View_Keyboard: an on-screen piano keyboard starting at note 36 (61 keys). A click plays a note into the
// engine through two integer parameters ("RemoteKey" then "RemoteVel"), the velocity taken from the height of the
// click on the key; the note sounds until another key is clicked (which first releases it) or the same key is
// clicked again while the engine reports it held (velocity 0). It polls the note and velocity the engine plays
// ("KeyMeter", "VelMeter") and the held-key bit map ("KeyPressed", 16 bytes, read only when its parameter declares
// at least that size): held keys are drawn with their pressed-key graphics, the key of the played note gets a
// thick bottom edge.
//
// Threads: UI thread only; notes reach the audio thread through the engine's parameter and MIDI queues.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Keyboard : public AM_ViewControl
{
public:
    static constexpr int kOwnMenuGroup = 5;
    static constexpr int kFirstNote = 36;
    static constexpr int kHeldBytes = 16;

    enum Port
    {
        kPortKeyMeter = 0,
        kPortVelMeter = 1,
        kPortRemoteKey = 2,
        kPortRemoteVel = 3,
        kPortKeyPressed = 4,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicValue = 1,
        kGraphicHandle = 2,
        kGraphicTopKey = 3,     // "key_wp": the last key (note 96)
        kGraphicPressedC = 4,   // "key_cp" .. "key_hp": slots 4..15, C to B
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Keyboard(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // The remote note, whatever the port.
    const float* getPortValue(int port, AM_ViewControl* caller = nullptr) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    // Plays the note under the point; never tracks the mouse.
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void boundsChanged() override;

    // The note and velocity a press at the point would send; false outside the drawn keys.
    bool noteAt(const AM_Point& point, int* note, int* velocity) const;
    bool isHeld(int note) const;

    float getPlayedNote() const { return playedNote; }
    float getRemoteNote() const { return remoteNote; }
    float getRemoteVelocity() const { return remoteVelocity; }
    int getWhiteKeyCount() const { return whiteKeys; }
    int getBlackKeyCount() const { return blackKeys; }
    float getWhiteKeyWidth() const { return whiteWidth; }
    float getBlackKeyWidth() const { return blackWidth; }
    float getKeyEdge(int semitone) const { return keyEdges[semitone % 12]; }
    int getBlackKeyHeight() const { return blackHeight; }
    // The number of keys (default 61): the geometry follows at the next bounds change.
    void setKeyCount(int count);

private:
    void computeGeometry();

    float playedNote = 60.0f;
    float playedVelocity = 64.0f;
    float remoteNote = 0.0f;
    float remoteVelocity = 0.0f;
    int32_t keyCount = 61;
    float whiteWidth = 0.0f;
    float blackWidth = 0.0f;
    float octaveWidth = 0.0f;
    float keyEdges[12] = {};
    int32_t whiteKeys = 0;
    int32_t blackKeys = 0;
    int32_t octaves = 0;
    int32_t blackHeight = 0;
    uint8_t held[kHeldBytes] = {};
};
