// Messages per second for a typical 12-tag check-in request: binary Serialize, text
// SerializeText and text parsing, with Poco::URI::getQueryParameters on the same line as the
// baseline. The parse figure runs both sides interleaved, three rounds (see paired.h).
#include "foundation/tagtextmessage.h"

#include <Poco/URI.h>
#include <benchmark/benchmark.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "paired.h"

namespace {

void FillCheckIn(PLUTIL::TagMessage& message)
{
    message.SetString(4002, "RoomSeed");
    message.SetString(4004, "20261214");
    message.SetString(4016, "20261218");
    message.SetString(4027, "Margaret");
    message.SetString(4029, "WEDDING24");
    message.SetUInt(4030, 0);
    message.SetString(4031, "G20261214-0042");
    message.SetString(4040, "EN");
    message.SetString(4041, "Whitfield-Jones");
    message.SetString(4046, "1203");
    message.SetString(4081, "testapp");
    message.SetInt(4103, 1);
}

// The line of the request, without its CR LF (POCO's URI parser refuses line ends).
std::string CheckInLine()
{
    PLUTIL::TagTextMessage message(2001);
    FillCheckIn(message);
    std::string line = message.SerializeText();
    return line.substr(0, line.size() - 2);
}

void BM_BinarySerialize(benchmark::State& state)
{
    PLUTIL::TagMessage message(2001);
    FillCheckIn(message);
    for (auto _ : state)
        benchmark::DoNotOptimize(message.Serialize());
    state.SetItemsProcessed(state.iterations());
}

void BM_TextSerialize(benchmark::State& state)
{
    PLUTIL::TagTextMessage message(2001);
    FillCheckIn(message);
    for (auto _ : state)
        benchmark::DoNotOptimize(message.SerializeText());
    state.SetItemsProcessed(state.iterations());
}

void BM_TextParse(benchmark::State& state)
{
    const std::string line = CheckInLine();
    for (auto _ : state) {
        PLUTIL::TagTextMessage message(line);
        benchmark::DoNotOptimize(message.GetTags().size());
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor of any parse into the message's container: 12 empty entries added at the end and
// freed again, as a message of the request holds them (no scanning, no value bytes).
void BM_TagMapFloor(benchmark::State& state)
{
    for (auto _ : state) {
        PLUTIL::TagMessage::TagMap tags;
        for (int32_t tag = 4001; tag <= 4012; ++tag)
            tags.emplace_hint(tags.end(), std::piecewise_construct, std::forward_as_tuple(tag), std::forward_as_tuple());
        benchmark::DoNotOptimize(tags.size());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PocoQueryParse(benchmark::State& state)
{
    const std::string line = CheckInLine();
    for (auto _ : state) {
        Poco::URI uri(line);
        const Poco::URI::QueryParameters parameters = uri.getQueryParameters();
        benchmark::DoNotOptimize(parameters.size());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv)
{
    using PAIRED::Side;
    Side parse{"TextParse", BM_TextParse};
    Side poco{"PocoQueryParse", BM_PocoQueryParse};
    Side text{"TextSerialize", BM_TextSerialize};
    Side binary{"BinarySerialize", BM_BinarySerialize};
    Side floor{"TagMapFloor", BM_TagMapFloor};
    std::vector<PAIRED::Figure> figures = {
        {"12-tag text parse: POCO getQueryParameters time / ours", poco, parse, PAIRED::kTime},
        {"12-tag text parse: ours / the container's floor", parse, floor, PAIRED::kTime},
        {"POCO time / the container's floor (best ratio reachable)", poco, floor, PAIRED::kTime},
        {"12-tag text serialise: time / binary serialise", text, binary, PAIRED::kTime},
    };
    return PAIRED::Main(argc, argv, figures);
}
