#include "worker/worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hostkit/errors.h"
#include "simulatedLog.h"
#include "worker/redis/connection.h"

namespace nivra::worker::test {
namespace {

using std::chrono::milliseconds;

bool isDeadly(const Entry& entry) { return entry.line.substr(0, 6) == "deadly"; }

/// Answers with what all lines so far have made of it, so that no answer can be had but from the right past.
class Memory final : public Answering {
 public:
  explicit Memory(const std::string& state) : past(state) {}

  std::string_view answer(const Entry& entry) override {
    if (isDeadly(entry)) throw WorkerDied();
    past = std::to_string(std::hash<std::string>()(past + entry.line) % 1'000'000);
    return text = entry.line + " after " + past;
  }
  std::string_view refuse(const Entry&, const std::string& reason) override { return text = reason; }
  bool hasRefused() const override { return false; }
  std::string save() const override { return past; }

 private:
  std::string past;
  std::string text;
};

std::unique_ptr<Answering> remember(const std::string& state) { return std::make_unique<Memory>(state); }

/// A worker in a world of its own time.
struct Host {
  Host(SimulatedLog& log, const std::string& name, const WorkerOptions& options, std::function<Fate()> fate)
      : client(log, name, std::move(fate)),
        worker(client, remember, options, [&log] { return Worker::Clock::time_point(milliseconds(log.now)); }) {}

  SimulatedClient client;
  Worker worker;
  std::uint64_t stallsUntil = 0;
};

WorkerOptions smallOptions() {
  WorkerOptions options;
  options.batch = 3;
  options.stateEvery = 4;
  options.stateWithin = milliseconds(70);
  options.claimEvery = milliseconds(30);
  options.longestPause = milliseconds(200);
  return options;
}

/// Workers come, work, stall, lose their way to the log, and die, between any two steps. In every other story it is
/// only their ways that fail.
class Story {
 public:
  Story(unsigned seed, Defect defect)
      : random(seed), log(1 + seed % 3), suspects(log.shards.size()), isDeadly(seed % 2 == 0) {
    log.defect = defect;
  }

  /// @return What is wrong in the end; empty if nothing is.
  std::string follow() {
    for (int i = 0; i < 120; ++i) {
      happen();
      if (std::string fault = faultOfAnswers(); !fault.empty()) return fault;
    }
    isPeaceful = true;
    for (const Commit& each : std::exchange(log.late, {})) log.commit(each);
    for (int i = 0; i < 20'000 && !isDone(); ++i) happen();
    if (!isDone()) return "some lines are never answered";
    return faultOfAnswers();
  }

 private:
  unsigned roll(unsigned sides) { return static_cast<unsigned>(random()) % sides; }

  void happen() {
    log.now += roll(12);
    for (const auto& [name, end] : log.workers) {
      if (end <= log.now) wereAway.insert(name);
    }
    if (hosts.size() < 2 + roll(2)) {
      const auto choose = [this] { return chooseFate(); };
      hosts.push_back(std::make_unique<Host>(log, "w" + std::to_string(count++), smallOptions(), choose));
    }
    if (!isPeaceful && roll(3) == 0) {
      const std::string kind = isDeadly && roll(30) == 0 ? "deadly " : "";
      log.feed(roll(static_cast<unsigned>(log.shards.size())), kind + std::to_string(count++));
    }
    if (!isPeaceful && !log.late.empty() && roll(8) == 0) {
      const auto some = log.late.begin() + roll(static_cast<unsigned>(log.late.size()));
      wereAway.insert(log.at(some->lease).owner);
      log.commit(*some);
      log.late.erase(some);
    }
    const std::size_t chosen = roll(static_cast<unsigned>(hosts.size()));
    Host& host = *hosts[chosen];
    if (log.now < host.stallsUntil || Worker::Clock::time_point(milliseconds(log.now)) < host.worker.wakesAt()) return;
    if (!isPeaceful && isDeadly && roll(30) == 0) host.stallsUntil = log.now + roll(3 * SimulatedLog::kLease);
    if (!isPeaceful && roll(40) == 0) host.worker.stop();
    std::vector<std::uint64_t> epochs;
    for (const SimulatedLog::Shard& each : log.shards) epochs.push_back(each.epoch);
    bool hasDied = false;
    try {
      host.worker.step();
    } catch (const WorkerDied&) {
      hasDied = true;
    }
    for (std::size_t i = 0; i < epochs.size(); ++i) {
      const SimulatedLog::Shard& shard = log.shards[i];
      if (shard.epoch != epochs[i] && isSuspicious(shard)) suspects[i].insert(*shard.tried);
    }
    if (hasDied || host.worker.hasStopped()) hosts.erase(hosts.begin() + static_cast<std::ptrdiff_t>(chosen));
  }

  Fate chooseFate() {
    if (isPeaceful || roll(12) > 0) return Fate::well;
    return static_cast<Fate>(1 + roll(isDeadly ? 5 : 3));
  }

  /// Whether the line that is tried may be given up at a claim.
  bool isSuspicious(const SimulatedLog::Shard& shard) const {
    const auto isGone = [this](const std::string& name) {
      return log.workers.count(name) == 0 && wereAway.count(name) > 0;
    };
    return static_cast<unsigned>(std::count_if(shard.triers.begin(), shard.triers.end(), isGone)) >=
           smallOptions().deathsToSetAside;
  }

  bool isDone() const {
    return std::all_of(log.shards.begin(), log.shards.end(),
                       [](const SimulatedLog::Shard& each) { return each.answers.size() >= each.entries.size(); });
  }

  std::string faultOfAnswers() const {
    for (std::size_t i = 0; i < log.shards.size(); ++i) {
      std::string fault = faultOfAnswers(log.shards[i], suspects[i]);
      if (!fault.empty()) return fault;
    }
    return "";
  }

  /// Compared with what a single worker would say that nothing happens to.
  static std::string faultOfAnswers(const SimulatedLog::Shard& shard, const std::set<Position>& maySetAside) {
    Memory memory("");
    for (std::size_t i = 0; i < shard.answers.size(); ++i) {
      const Answer& answer = shard.answers[i];
      if (i >= shard.entries.size()) return "answered twice: " + answer.text;
      const Entry& entry = shard.entries[i];
      if (!(answer.position == entry.position)) return "in another order: " + answer.text;
      if (answer.isSetAside) {
        if (maySetAside.count(entry.position) == 0) return "set aside for nothing: " + entry.line;
        continue;
      }
      const std::string expected(memory.answer(entry));
      if (answer.text != expected) return answer.text + " instead of " + expected;
    }
    return "";
  }

  std::mt19937 random;
  SimulatedLog log;
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<std::set<Position>> suspects;  // of each shard, what was tried too often
  std::set<std::string> wereAway;            // workers, for longer than a lease, if not for good
  int count = 0;                             // of workers and lines
  bool isDeadly;
  bool isPeaceful = false;
};

/// As many runs as NIVRA_MODEL_RUNS says, a thousand if it doesn't.
unsigned runCount() {
  const char* const given = std::getenv("NIVRA_MODEL_RUNS");
  return given != nullptr ? static_cast<unsigned>(std::atoi(given)) : 1000;
}

TEST(WorkerModel, AnswersEachLineOnceAndInOrderWhateverDies) {
  for (unsigned seed = 0; seed < runCount(); ++seed) {
    ASSERT_EQ(Story(seed, Defect::none).follow(), "") << "seed " << seed;
  }
}

TEST(WorkerModel, NoticesWhatALogDoesWrong) {
  const Defect defects[] = {Defect::takesCommitsOfOldEpochs, Defect::blamesEntriesForTakeovers,
                            Defect::blamesEntriesForLivingWorkers};
  for (const Defect defect : defects) {
    unsigned seed = 0;
    while (seed < 2000 && Story(seed, defect).follow().empty()) ++seed;
    EXPECT_LT(seed, 2000U) << static_cast<int>(defect);
  }
}

/// Workers to whom nothing happens but what their lines do.
class Crew {
 public:
  explicit Crew(std::size_t shards) : log(shards) {}

  void add(const std::string& name) {
    hosts[name] = std::make_unique<Host>(log, name, smallOptions(), [] { return Fate::well; });
  }

  /// Lets all of them work for a time.
  void work(std::uint64_t duration) {
    for (const std::uint64_t end = log.now + duration; log.now < end; ++log.now) {
      for (auto each = hosts.begin(); each != hosts.end();)
        each = step(*each->second) ? std::next(each) : hosts.erase(each);
    }
  }

  std::vector<std::uint64_t> sharesOfShards() const {
    std::vector<std::uint64_t> shares;
    for (const auto& [name, host] : hosts) shares.push_back(host->worker.figures().held);
    return shares;
  }

  Worker& at(const std::string& name) { return hosts.at(name)->worker; }
  bool has(const std::string& name) const { return hosts.count(name) > 0; }

  SimulatedLog log;

 private:
  /// @return Whether the worker lives on.
  bool step(Host& host) const {
    if (Worker::Clock::time_point(milliseconds(log.now)) < host.worker.wakesAt()) return true;
    try {
      host.worker.step();
    } catch (const WorkerDied&) {
      return false;
    }
    return !host.worker.hasStopped();
  }

  std::map<std::string, std::unique_ptr<Host>> hosts;
};

TEST(Workers, ShareShardsEvenlyAsTheyComeAndGo) {
  Crew crew(7);
  crew.add("a");
  crew.work(50);
  EXPECT_EQ(crew.sharesOfShards(), (std::vector<std::uint64_t>{7}));
  crew.add("b");
  crew.add("c");
  crew.work(150);
  EXPECT_EQ(crew.sharesOfShards(), (std::vector<std::uint64_t>{3, 2, 2}));
  crew.at("a").stop();
  crew.work(60);  // less than a lease
  EXPECT_FALSE(crew.has("a"));
  EXPECT_EQ(crew.sharesOfShards(), (std::vector<std::uint64_t>{4, 3}));
}

TEST(Workers, SetAsideTheLineThatKills) {
  Crew crew(1);
  for (const char* const line : {"1", "2", "3", "4", "deadly", "5", "6"}) crew.log.feed(0, line);
  int deaths = -1;
  for (int i = 0; i < 20; ++i) {
    if (const std::string name = "w" + std::to_string(deaths); deaths < 0 || !crew.has(name)) {
      crew.add("w" + std::to_string(++deaths));
    }
    crew.work(SimulatedLog::kLease + 50);
  }
  EXPECT_EQ(deaths, 5) << "two until care is taken, and three of the line alone";
  std::vector<std::string> texts;
  for (const Answer& each : crew.log.shards[0].answers) texts.push_back(each.text.substr(0, each.text.find(' ')));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "4", "set", "5", "6"}));
  EXPECT_TRUE(crew.log.shards[0].answers[4].isSetAside);
}

TEST(RedisAddresses, AreReadOrRefused) {
  struct Case {
    const char* text;
    const char* expected;  // host, port, socket, database and user, or what the refusal says
  };
  const Case cases[] = {
      {"redis://localhost", "localhost 6379  0 "},
      {"redis://me@db.example:7000/3", "db.example 7000  3 me"},
      {"redis://[::1]:7000", "::1 7000  0 "},
      {"unix:///run/redis.sock", " 6379 /run/redis.sock 0 "},
      {"unix://me@/run/redis.sock", " 6379 /run/redis.sock 0 me"},
      {"rediss://localhost", "without encryption"},
      {"redis://me:secret@localhost", "passwords don't belong here"},
      {"redis://localhost:0", "\"0\" is no port"},
      {"redis://localhost/x", "\"x\" is no number of a database"},
      {"redis://", "expected the name of a host"},
      {"unix://", "expected the path of a socket"},
      {"localhost:6379", "expected redis://host:port or unix://path"},
  };
  for (const Case& each : cases) {
    std::string outcome;
    try {
      const RedisAddress address = parseRedisAddress(each.text);
      outcome = address.host + ' ' + std::to_string(address.port) + ' ' + address.socket + ' ' +
                std::to_string(address.database) + ' ' + address.user;
      EXPECT_EQ(outcome, each.expected) << each.text;
    } catch (const hostkit::UsageError& fault) {
      EXPECT_NE(std::string(fault.what()).find(each.expected), std::string::npos) << fault.what();
    }
  }
}

}  // namespace
}  // namespace nivra::worker::test
