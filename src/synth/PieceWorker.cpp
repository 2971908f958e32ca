#include "synth/PieceWorker.h"

#include <cstdint>
#include <thread>

#include "shell/RunTime.h"
#include "synth/TestPiece.h"

namespace {

// The piece starts from the generator state this many steps after 0.
constexpr uint32_t RandomStepsBeforePiece = 65535;

// Joined at the latest when the program ends, also when it ends before its first window.
std::jthread& Worker()
{
    static std::jthread worker;
    return worker;
}

}  // namespace

void BuildStartingPiece()
{
    SkipRandom(RandomStepsBeforePiece);
    BuildTestPiece();
}

void StartPieceWorker()
{
    Worker() = std::jthread(BuildStartingPiece);
}

bool JoinPieceWorker()
{
    std::jthread& worker = Worker();
    if (!worker.joinable())
        return false;
    worker.join();
    return true;
}
