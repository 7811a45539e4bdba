// Times the key derivation, plain SHA-1 and AES-128-CBC decryption. Prints one line per
// figure ("name value unit"); bench/crypto_bench.sh sets them against openssl.
// Each figure is the best of several runs and is timed in process CPU time, as the
// machine may be shared (openssl speed without -elapsed counts CPU time too).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "crypto/aes.h"
#include "crypto/block_decryptor.h"
#include "crypto/sha1.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

volatile uint8 g_sink;

void BenchDerivation(const char* name, const char* password, const uint8* salt,
                     bool newFormat, int runs) {
  uint8 key[16], iv[16];
  double best = 1e9;
  for (int r = 0; r < runs; r++) {
    const double t0 = Now();
    DeriveKey(password, salt, newFormat, key, iv);
    const double t = Now() - t0;
    if (t < best) best = t;
  }
  g_sink = key[0];
  // Bytes hashed: 262144 rounds of the UTF-16 password, the salt and 3 counter bytes.
  const double bytes = 262144.0 * (strlen(password) * 2 + (salt ? 8 : 0) + 3);
  printf("derive_%s_seconds %.6f\n", name, best);
  printf("derive_%s_bytes %.0f\n", name, bytes);
}

void BenchSha1(const char* name, size_t total, int runs) {
  std::vector<uint8> data(16384);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8)i;
  double best = 1e9;
  for (int r = 0; r < runs; r++) {
    Sha1Context ctx;
    Sha1Init(ctx);
    const double t0 = Now();
    for (size_t done = 0; done < total; done += data.size()) {
      Sha1Update(ctx, data.data(), data.size());
    }
    uint8 d[20];
    Sha1Final(ctx, d);
    const double t = Now() - t0;
    g_sink = d[0];
    if (t < best) best = t;
  }
  printf("sha1_%s_bytes_per_second %.0f\n", name, total / best);
}

void BenchAes(const char* name, size_t size, int runs) {
  std::vector<uint8> data(size);
  for (size_t i = 0; i < size; i++) data[i] = (uint8)(i * 7);
  uint8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8 rk[11][16], chain[16] = {0};
  AesExpandDecryptKey(key, rk);
  double best = 1e9;
  for (int r = 0; r < runs; r++) {
    const double t0 = Now();
    // Reads of 64 KiB, as the stored-data copy makes them.
    for (size_t at = 0; at < size; at += 65536) AesDecryptCbc(rk, chain, data.data() + at, 4096);
    const double t = Now() - t0;
    if (t < best) best = t;
  }
  g_sink = data[5];
  printf("aes_cbc_decrypt_%s_bytes_per_second %.0f\n", name, size / best);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 5;
  const uint8 salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  printf("sha_hardware %d\naes_hardware %d\n", Sha1HardwareAvailable() ? 1 : 0,
         AesHardwareAvailable() ? 1 : 0);
  BenchDerivation("short", "Secret99", salt, true, runs);
  BenchDerivation("long", "correct horse battery staple, forty chars", salt, true, runs);
  BenchDerivation("long_old", "correct horse battery staple, forty chars", salt, false, runs);
  BenchSha1("hw", 64 << 20, runs);
  Sha1UseHardware(false);
  BenchDerivation("short_portable", "Secret99", salt, true, runs);
  BenchSha1("portable", 64 << 20, runs);
  Sha1UseHardware(true);
  BenchAes("hw", 64 << 20, runs);
  AesUseHardware(false);
  BenchAes("table", 16 << 20, runs);
  AesUseHardware(true);
  return 0;
}
