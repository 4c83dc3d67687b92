#pragma once
// Row workers for the tests: bands of uneven height, each on a thread of its own, so a
// kernel that mixes up band and image rows, or writes outside its band, gives a wrong
// image (or a data race under the sanitisers).

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "raster/image.hpp"
#include "raster/row_workers.hpp"

namespace labeld::testing_support {

class ThreadBands : public raster::RowWorkers {
 public:
  void for_rows(int rows, const std::function<void(int first, int last)>& band) override {
    std::vector<std::thread> threads;
    int first = 0;
    for (int height = 1; first < rows; height += 7) {
      const int last = std::min(rows, first + height);
      threads.emplace_back(band, first, last);
      first = last;
    }
    for (auto& thread : threads) thread.join();
  }
};

template <int Channels>
raster::Image<Channels> random_image(int width, int height, unsigned seed) {
  raster::Image<Channels> image(width, height);
  std::mt19937 random(seed);
  for (auto& sample : image.pixels) sample = static_cast<std::uint8_t>(random());
  return image;
}

}  // namespace labeld::testing_support
