// An opened sound file and the window of 131072 samples that the main window shows of it.
// Each new window goes into the three buffers and becomes the WAV image that P plays and S
// saves, and the window is laid out again as at the end of a recording.
#include <algorithm>

#include "audio/SoundFile.h"
#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/TextFormat.h"
#include "platform/MessageBox.h"

namespace {

constexpr int64_t WindowStep = BufferLength / 2;

int64_t LastOffset(const SoundFile& file)
{
    return std::max<int64_t>(0, file.Length() - BufferLength);
}

}  // namespace

bool TMainForm::OpenSoundFile(const std::string& path)
{
    try {
        LoadSoundFile(path, 0);
        return true;
    } catch (const ESoundFileError& error) {
        ShowErrorBox(error.what());
        return false;
    }
}

void TMainForm::LoadSoundFile(const std::string& path, int64_t offset)
{
    auto file = std::make_unique<SoundFile>(path);
    // The window is read before anything changes, so a failure leaves all as it was.
    const int64_t clipped = file->ReadWindow(offset, SignalBuffer, BufferLength);
    m_soundFile = std::move(file);
    m_fileOffset = offset;
    ShowFileWindow(clipped);
    UpdateCaption();
}

void TMainForm::MoveFileWindow(uint16_t key)
{
    if (m_soundFile == nullptr)
        return;
    int64_t offset = m_fileOffset;
    switch (key) {
    case VK_NEXT: offset = std::min(offset + WindowStep, LastOffset(*m_soundFile)); break;
    case VK_PRIOR: offset = std::max<int64_t>(offset - WindowStep, 0); break;
    case VK_HOME: offset = 0; break;
    case VK_END: offset = LastOffset(*m_soundFile); break;
    default: return;
    }
    if (offset == m_fileOffset)
        return;
    try {
        const int64_t clipped = m_soundFile->ReadWindow(offset, SignalBuffer, BufferLength);
        m_fileOffset = offset;
        ShowFileWindow(clipped);
    } catch (const ESoundFileError& error) {
        ShowErrorBox(error.what());
    }
}

// SignalBuffer holds the window at m_fileOffset.
void TMainForm::ShowFileWindow(int64_t clipped)
{
    BuildWaveImage(1, SampleFormat.SampleRate, BufferLength, SignalBuffer, nullptr, false);
    ShowNewSignal();
    m_filePosition = FilePositionText(m_soundFile->Name(), m_fileOffset, BufferLength, m_soundFile->Length(),
        SampleFormat.SampleRate, clipped);
    if (!InSpectrogram)
        ShowStatus(m_filePosition);
}
