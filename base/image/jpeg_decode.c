/* JPEG decoding through libjpeg's classic interface: a memory source, an
   error manager whose error_exit jumps back to kvjpeg_decode, buffered-image
   output passes, and colour quantization for palette and 16-colour devices.
   Only libjpeg and plain C callbacks are called here. */
#include "base/image/jpeg_decode.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#define KV_EXPORT __attribute__((visibility("default")))

typedef struct kv_source {
  struct jpeg_source_mgr pub;
  const JOCTET* data;
  size_t left;
  JOCTET eoi[2];
} kv_source;

typedef struct kv_error {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
  kvjpeg_params* params;
} kv_error;

/* ---- Source manager ------------------------------------------------------------ */

KV_EXPORT void init_source(j_decompress_ptr cinfo) { (void)cinfo; }

/* All the remaining data at once; when none is left, an end-of-image marker. */
KV_EXPORT boolean fill_input_buffer(j_decompress_ptr cinfo) {
  kv_source* src = (kv_source*)cinfo->src;
  if (src->left > 0) {
    src->pub.next_input_byte = src->data;
    src->pub.bytes_in_buffer = src->left;
    src->data += src->left;
    src->left = 0;
  } else {
    src->eoi[0] = 0xFF;
    src->eoi[1] = JPEG_EOI;
    src->pub.next_input_byte = src->eoi;
    src->pub.bytes_in_buffer = 2;
  }
  return TRUE;
}

KV_EXPORT void skip_input_data(j_decompress_ptr cinfo, long count) {
  kv_source* src = (kv_source*)cinfo->src;
  if (count <= 0) return;
  while ((size_t)count > src->pub.bytes_in_buffer) {
    count -= (long)src->pub.bytes_in_buffer;
    fill_input_buffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= (size_t)count;
}

/* The library's own resynchronisation: a damaged restart marker is skipped
   instead of waiting for data that never come. */
KV_EXPORT boolean resync_to_restart(j_decompress_ptr cinfo, int desired) {
  return jpeg_resync_to_restart(cinfo, desired);
}

KV_EXPORT void term_source(j_decompress_ptr cinfo) { (void)cinfo; }

/* ---- Error manager ---------------------------------------------------------------- */

KV_EXPORT void format_message(j_common_ptr cinfo, char* buffer) {
  struct jpeg_error_mgr* err = cinfo->err;
  const int code = err->msg_code;
  const char* text = NULL;
  if (code > 0 && code <= err->last_jpeg_message) {
    text = err->jpeg_message_table[code];
  } else if (err->addon_message_table && code >= err->first_addon_message && code <= err->last_addon_message) {
    text = err->addon_message_table[code - err->first_addon_message];
  }
  if (!text) {
    err->msg_parm.i[0] = code;
    text = err->jpeg_message_table[0];
  }
  if (strstr(text, "%s")) {
    snprintf(buffer, JMSG_LENGTH_MAX, text, err->msg_parm.s);
  } else {
    const int* p = err->msg_parm.i;
    snprintf(buffer, JMSG_LENGTH_MAX, text, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  }
}

KV_EXPORT void output_message(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  kv_error* err = (kv_error*)cinfo->err;
  (*cinfo->err->format_message)(cinfo, buffer);
  if (err->params && err->params->show) err->params->show(err->params->user, buffer);
}

KV_EXPORT void emit_message(j_common_ptr cinfo, int level) {
  /* Warnings are ignored and not counted; trace messages up to the trace level are shown. */
  if (level >= 0 && cinfo->err->trace_level >= level) (*cinfo->err->output_message)(cinfo);
}

KV_EXPORT void reset_error_mgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

/* Shows the message and returns to kvjpeg_decode, which destroys the
   decompressor: control never goes back into the library. */
KV_EXPORT void error_exit(j_common_ptr cinfo) {
  kv_error* err = (kv_error*)cinfo->err;
  (*cinfo->err->output_message)(cinfo);
  longjmp(err->jump, 1);
}

/* ---- Decode ----------------------------------------------------------------------------- */

static const unsigned char kFixed16[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

static void copy_table(struct jpeg_decompress_struct* cinfo, kvjpeg_params* p) {
  int i;
  p->colours = cinfo->actual_number_of_colors;
  if (p->colours > 256) p->colours = 256;
  for (i = 0; i < p->colours; ++i) {
    if (cinfo->out_color_components == 1) {
      p->table[i][0] = p->table[i][1] = p->table[i][2] = cinfo->colormap[0][i];
    } else {
      p->table[i][0] = cinfo->colormap[0][i];
      p->table[i][1] = cinfo->colormap[1][i];
      p->table[i][2] = cinfo->colormap[2][i];
    }
  }
}

static void store_line(kvjpeg_params* p, const JSAMPLE* line, int components, unsigned int scanline) {
  unsigned char* row = p->pixels + (unsigned long long)(p->height - 1 - (int)scanline) * p->stride;
  const size_t used = ((size_t)p->width * (size_t)p->bits + 7) / 8;
  int x;
  memset(row + used, 0, (size_t)p->stride - used);  /* the row's padding */
  if (p->bits == 8) {
    memcpy(row, line, (size_t)p->width);
  } else if (p->bits == 4) {
    memset(row, 0, (size_t)((p->width + 1) / 2));
    for (x = 0; x < p->width; ++x) row[x / 2] |= (unsigned char)((line[x] & 0xF) << (x % 2 ? 0 : 4));
  } else if (components == 1) {
    for (x = 0; x < p->width; ++x) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = line[x];
  } else {
    for (x = 0; x < p->width; ++x) {
      row[x * 3] = line[x * 3 + 2];
      row[x * 3 + 1] = line[x * 3 + 1];
      row[x * 3 + 2] = line[x * 3];
    }
  }
}

typedef struct kv_job {
  struct jpeg_decompress_struct cinfo;
  kv_error err;
  kv_source src;
  JSAMPLE* line;
  int direct; /* the library writes blue, green, red straight into the rows */
} kv_job;

/* Zeroes the padding of a row written by the library. */
static void pad_row(kvjpeg_params* p, unsigned int scanline) {
  unsigned char* row = p->pixels + (unsigned long long)(p->height - 1 - (int)scanline) * p->stride;
  const size_t used = (size_t)p->width * 3;
  memset(row + used, 0, (size_t)p->stride - used);
}

/* Reads the output lines into the pixel buffer, every row of it. */
static int read_lines(kv_job* job, kvjpeg_params* p, int components) {
  struct jpeg_decompress_struct* cinfo = &job->cinfo;
  int retries = 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[8];
    const unsigned int scanline = cinfo->output_scanline;
    if (job->direct) {
      /* As many rows as the library gives at once, bottom-up in the buffer. */
      unsigned int n = cinfo->rec_outbuf_height > 0 ? (unsigned int)cinfo->rec_outbuf_height : 1, k, got;
      if (n > 8) n = 8;
      if (n > cinfo->output_height - scanline) n = cinfo->output_height - scanline;
      for (k = 0; k < n; ++k)
        rows[k] = p->pixels + (unsigned long long)(p->height - 1 - (int)(scanline + k)) * p->stride;
      got = jpeg_read_scanlines(cinfo, rows, n);
      if (got == 0) {
        if (++retries > 1000) return 0;
        if (p->idle) p->idle(p->user);
        continue;
      }
      for (k = 0; k < got; ++k) pad_row(p, scanline + k);
      if (cinfo->buffered_image) jpeg_consume_input(cinfo);
      continue;
    }
    rows[0] = job->line;
    if (jpeg_read_scanlines(cinfo, rows, 1) == 0) {
      /* Bounded: the memory source never suspends for good. */
      if (++retries > 1000) return 0;
      if (p->idle) p->idle(p->user);
      continue;
    }
    store_line(p, job->line, components, scanline);
    if (cinfo->buffered_image) jpeg_consume_input(cinfo);
  }
  return 1;
}

/* Everything after the jump point; a fatal error of the library returns
   from here to kvjpeg_decode through error_exit. */
static int run(kv_job* job, kvjpeg_params* p) {
  struct jpeg_decompress_struct* cinfo = &job->cinfo;
  unsigned long long total;
  int components, first = 1, complete, passes = 0, buffered;

  jpeg_create_decompress(cinfo);
  job->src.pub.init_source = init_source;
  job->src.pub.fill_input_buffer = fill_input_buffer;
  job->src.pub.skip_input_data = skip_input_data;
  job->src.pub.resync_to_restart = resync_to_restart;
  job->src.pub.term_source = term_source;
  job->src.data = p->data;
  job->src.left = p->size;
  cinfo->src = &job->src.pub;
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return 0;
  if (p->mode == KVJPEG_8BIT_200) {
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 200;
    cinfo->two_pass_quantize = FALSE;
    cinfo->enable_2pass_quant = TRUE;
  } else if (p->mode == KVJPEG_4BIT_FIXED) {
    int i;
    cinfo->out_color_space = JCS_RGB;
    cinfo->quantize_colors = TRUE;
    cinfo->colormap = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, 16, 3);
    for (i = 0; i < 16; ++i) {
      cinfo->colormap[0][i] = kFixed16[i][0];
      cinfo->colormap[1][i] = kFixed16[i][1];
      cinfo->colormap[2][i] = kFixed16[i][2];
    }
    cinfo->actual_number_of_colors = 16;
  }
  /* Pictures of several scans are shown after their last scan through the
     buffered-image passes; a single scan gives the same lines directly. */
  /* Colour and grey pictures on a 24-bit device come out of the library in
     the rows' own order of bytes (blue, green, red), the same values as the
     red, green, blue lines turned round. */
  if (p->mode == KVJPEG_24BIT && (cinfo->out_color_space == JCS_RGB || cinfo->out_color_space == JCS_GRAYSCALE)) {
    cinfo->out_color_space = JCS_EXT_BGR;
    job->direct = 1;
  }
  buffered = jpeg_has_multiple_scans(cinfo);
  if (!buffered && p->mode == KVJPEG_8BIT_200) cinfo->two_pass_quantize = TRUE;
  cinfo->buffered_image = buffered ? TRUE : FALSE;
  jpeg_start_decompress(cinfo);

  p->width = (int)cinfo->output_width;
  p->height = (int)cinfo->output_height;
  p->bits = p->mode == KVJPEG_8BIT_200 ? 8 : p->mode == KVJPEG_4BIT_FIXED ? 4 : 24;
  components = cinfo->out_color_components;
  /* Stride and size in 64 bits, refused above the limit. */
  p->stride = (((unsigned long long)p->width * (unsigned long long)p->bits + 31) / 32) * 4;
  total = p->stride * (unsigned long long)p->height;
  if (p->width <= 0 || p->height <= 0 || p->width > 32767 || p->height > 32767 || total > p->maxBytes) return 0;
  p->pixels = p->alloc ? p->alloc(p->user, (size_t)total) : NULL;
  job->line = (JSAMPLE*)malloc((size_t)components * (size_t)p->width);
  if (!p->pixels || !job->line) return 0;
  p->colours = 0;

  if (!buffered) {
    if (cinfo->quantize_colors) copy_table(cinfo, p);
    if (!read_lines(job, p, components)) return 0;
  } else {
    for (;;) {
      int status;
      do {
        status = jpeg_consume_input(cinfo);
      } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
      complete = jpeg_input_complete(cinfo);
      if (complete && p->mode == KVJPEG_8BIT_200) cinfo->two_pass_quantize = TRUE;
      jpeg_start_output(cinfo, cinfo->input_scan_number);
      if (cinfo->quantize_colors && (first || complete)) copy_table(cinfo, p);
      first = 0;
      if (!read_lines(job, p, components)) return 0;
      jpeg_finish_output(cinfo);
      if (complete || ++passes > 1000) break;
    }
  }
  jpeg_finish_decompress(cinfo);
  return 1;
}

int kvjpeg_decode(kvjpeg_params* p) {
  kv_job* job = (kv_job*)calloc(1, sizeof(kv_job));
  volatile int ok = 0;
  if (!job) return 0;
  jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = error_exit;
  job->err.pub.output_message = output_message;
  job->err.pub.emit_message = emit_message;
  job->err.pub.format_message = format_message;
  job->err.pub.reset_error_mgr = reset_error_mgr;
  job->err.pub.trace_level = 0;
  job->err.pub.num_warnings = 0;
  job->err.pub.msg_code = 0;
  job->err.params = p;
  job->cinfo.err = &job->err.pub;
  if (setjmp(job->err.jump) == 0) ok = run(job, p);
  jpeg_destroy_decompress(&job->cinfo);
  free(job->line);
  free(job);
  return ok;
}
