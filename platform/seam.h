// A seam: a table of calls into the system that a test may replace. The
// table names its system default as `static const Table& System()`; the
// program reads the table in force through Seam<Table>::Current() (each table
// gives that one accessor its own name), and a test installs a fake for its
// scope with ScopedSeam. Why one idiom: docs/architecture.md, "Seams".
#pragma once

#include <atomic>

template <class Table>
class ScopedSeam;

template <class Table>
class Seam {
 public:
  // The table in force: the system's own until one is bound or installed.
  // Any thread.
  static const Table& Current() { return *Slot().load(std::memory_order_acquire); }

  // The program's own table, bound once at start-up before any thread that
  // reads it runs; it stays for the rest of the run.
  static void Bind(const Table& table) {
    Held() = table;
    Slot().store(&Held(), std::memory_order_release);
  }

 private:
  friend class ScopedSeam<Table>;
  static std::atomic<const Table*>& Slot() {
    static std::atomic<const Table*> slot{&Table::System()};
    return slot;
  }
  static Table& Held() {
    static Table held{};
    return held;
  }
};

// While alive, `fake` is the table in force; the one before it comes back on
// destruction. Installed and removed while no other thread reads the table.
template <class Table>
class ScopedSeam {
 public:
  explicit ScopedSeam(const Table& table)
      : fake(table), previous(Seam<Table>::Slot().exchange(&fake, std::memory_order_acq_rel)) {}
  ~ScopedSeam() { Seam<Table>::Slot().store(previous, std::memory_order_release); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  Table fake;
  const Table* previous;
};
