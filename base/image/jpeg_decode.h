/* The JPEG decode run in C: libjpeg's fatal errors jump back to the entry of
   kvjpeg_decode with longjmp, which must cross no C++ frame, so everything
   that calls into libjpeg lives in jpeg_decode.c and calls back only through
   the plain functions of this block. */
#ifndef KVSHARED_IMAGE_JPEG_DECODE_H
#define KVSHARED_IMAGE_JPEG_DECODE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KVJPEG_24BIT = 0, KVJPEG_8BIT_200 = 1, KVJPEG_4BIT_FIXED = 2 };

typedef struct kvjpeg_params {
  const unsigned char* data;
  size_t size;
  int mode;                      /* KVJPEG_* */
  unsigned long long maxBytes;   /* pictures needing more pixel bytes are refused */
  void* user;
  /* Shows one message of the library (8-bit text). */
  void (*show)(void* user, const char* text);
  /* The pixel buffer, bytes long; null fails the decode. */
  unsigned char* (*alloc)(void* user, size_t bytes);
  /* Called when a read returned no line, before it is tried again. */
  void (*idle)(void* user);
  /* Results. */
  int width, height, bits;
  unsigned long long stride;
  int colours;                   /* entries of the colour table when quantized */
  unsigned char table[256][3];   /* red, green, blue */
  unsigned char* pixels;         /* bottom-up rows */
} kvjpeg_params;

/* 1 when the picture was decoded into params->pixels, else 0. */
int kvjpeg_decode(kvjpeg_params* params);

#ifdef __cplusplus
}
#endif

#endif
