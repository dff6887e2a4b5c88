meta:
  id: kelbo_package
  title: Firmware package of the kelbo device (as kelbo unpacks it)
  file-extension: bin
  license: CC0-1.0
  ks-version: 0.11
  endian: le
doc: |
  The firmware package that kelbo unpacks, kelbo-pack builds and kelbo-diff compares: the
  package header and its two segment records, the four fixed regions (header, loader, boot
  segment, firmware image with its checksum byte), and inside the firmware image the language
  string table, the image reference table with each image's descriptor, and the font headers.

  Offsets are package offsets, addresses firmware addresses; a package offset is a firmware
  address plus addr_delta, taken modulo 2^32 as a signed 32-bit number, as kelbo does.

  Where only a search finds a structure (the reference-marker pair, the string sign, the string
  reference, the first entry of the image reference table, the font headers), the offset is a
  parameter: give the value that `kelbo --json PACKAGE` reports, or -1 where it reports null
  or nothing. The regions, the address map's arithmetic, the walk of both tables and every
  header field are read here without kelbo's help.
doc-ref: README.md, section "A second reader of the package"
params:
  - id: ref_start
    type: s4
    doc: addressMap.refStart, the reference-marker pair; 0 when kelbo found no pair.
  - id: str_seg_offset
    type: s4
    doc: addressMap.strSegOffset, where the string sign stands; -1 when it is null.
  - id: str_ref_offset
    type: s4
    doc: addressMap.strRefOffset, the string reference; -1 when it is null.
  - id: image_table_offset
    type: s4
    doc: |
      image.tableOffset of the first image piece, the image reference table's first entry to
      visit; -1 when kelbo wrote no image.
  - id: font_offsets
    type: s4[]
    doc: font.headerOffset of every font piece, in the order of extract.log.
seq:
  - id: magic
    contents: KpGr
    doc: The package's magic; any other four bytes and kelbo says "Invalid magic".
  - id: header_rest
    size: 41
    doc: The rest of the 45-byte package header, not interpreted; kept in header.bin.
  - id: first_record
    type: segment_record
    doc: |
      The first segment record: its payload is the loader followed by the boot segment.
      header.bin is the 60 bytes up to its end.
instances:
  header_size:
    value: 60
    doc: header.bin's count.
  p1:
    value: first_record.payload_size
  loader_offset:
    value: 60
  loader_size:
    value: p1 - 0x4000
    doc: loader.bin's count; the boot segment is always the last 0x4000 bytes of the payload.
  loader:
    pos: loader_offset
    size: loader_size
    doc: loader.bin.
  bootseg_offset:
    value: 60 + p1 - 0x4000
  bootseg:
    pos: bootseg_offset
    size: 0x4000
    doc: bootseg.bin.
  second_record:
    pos: 60 + p1
    type: segment_record
    doc: The second segment record, in no file; its payload is the firmware image.
  fw_start:
    value: 75 + p1
    doc: Package offset of the firmware image ("Firmware image at ...h").
  fw_size:
    value: second_record.payload_size
    doc: fw_all.bin's count.
  firmware:
    pos: fw_start
    size: fw_size
    doc: fw_all.bin, the firmware image, whose bytes add up to 0 modulo 256.
  checksum_offset:
    value: fw_start + fw_size - 1
  checksum:
    pos: checksum_offset
    type: u1
    doc: |
      The firmware image's last byte, which makes its bytes add up to 0 modulo 256; kelbo
      writes fw_all.bin with the corrected byte and reports the stored one.
  file_size:
    value: _io.size

  # The address map: the reference-marker pair names the firmware address of the first
  # language's string segment, the string sign stands at its package offset; the difference is
  # addr_delta.
  reference_pair:
    pos: ref_start
    type: reference_pair
    if: ref_start > 0
    doc: The 12-byte reference-marker pair, on a 4-byte step from fw_start.
  str_seg_addr:
    value: 'ref_start > 0 ? reference_pair.str_seg_addr : 0'
    doc: Firmware address of the first language's string segment; 0 without a pair.
  has_addr_delta:
    value: str_seg_offset > 0
    doc: The string sign was found, so addr_delta is known.
  string_sign:
    pos: str_seg_offset
    contents: [0x45, 0x6e, 0x67, 0x6c, 0x69, 0x73, 0x68, 0x00, 0x4a, 0x41, 0x4e, 0x00]
    if: has_addr_delta
    doc: '"English", a zero byte, "JAN", a zero byte: the first language''s first strings.'
  addr_delta_unsigned:
    value: '(str_seg_offset - str_seg_addr) % 4294967296'
  addr_delta:
    value: 'addr_delta_unsigned >= 2147483648 ? addr_delta_unsigned - 4294967296 : addr_delta_unsigned'
    doc: Package offset minus firmware address, for every place in the firmware image.
  fw_offset:
    value: '(fw_start - addr_delta) % 4294967296'
    doc: Firmware address of the firmware image's first byte, its load address.

  # The language string table: firmware addresses 8 bytes apart from the string reference on;
  # the word at 8 x k ends language k and begins language k + 1. The walk ends at the first word
  # that leads outside the package from fw_start on, or after the twentieth language.
  language_table:
    type: language_entry(_index)
    repeat: until
    repeat-until: not _.is_language or _.number == 20
    if: has_addr_delta and str_ref_offset > 0
    doc: |
      One entry for each table word read; every entry but a closing one (is_language false)
      is a language, lang_001.txt onwards.

  # The image reference table: 4-byte firmware addresses of image descriptors, one behind the
  # other; the walk ends at the first entry whose descriptor or pixel data lies outside.
  image_table:
    type: image_entry(_index)
    repeat: until
    repeat-until: not _.is_image
    if: has_addr_delta and image_table_offset > 0
    doc: |
      One entry for each table word read; every entry but the last (is_image false) is an
      image, image001.lbm onwards.

  fonts:
    type: font(_index)
    repeat: expr
    repeat-expr: font_offsets.size
    doc: The fonts that kelbo's scan accepted, font001.bin onwards.
types:
  segment_record:
    doc: 15 bytes in front of a payload.
    seq:
      - id: block_size
        type: u4
        doc: The payload's size + 10.
      - id: reserved
        size: 7
        doc: Not interpreted.
      - id: payload_size
        type: s4
        valid:
          expr: block_size == (_ + 10) % 4294967296
        doc: |
          Bytes of the payload that follows the record; block_size must be this + 10 (modulo
          2^32), or kelbo says "Size's Mismatch".
  reference_pair:
    seq:
      - id: opening_marker
        contents: [0x00, 0x00, 0xe4, 0x04]
      - id: str_seg_addr
        type: u4
        doc: Firmware address of the first language's string segment.
      - id: closing_marker
        contents: [0x00, 0x00, 0xe4, 0x04]
  language_entry:
    params:
      - id: index
        type: s4
    instances:
      number:
        value: index + 1
        doc: The language's number, NNN of lang_NNN.txt.
      table_offset:
        value: _root.str_ref_offset + 8 * number
        doc: The table word that ends this language.
      table_word:
        pos: table_offset
        type: u4
        doc: Firmware address at which the next language begins.
      next_unsigned:
        value: (table_word + _root.addr_delta) % 4294967296
      next_start:
        value: 'next_unsigned >= 2147483648 ? next_unsigned - 4294967296 : next_unsigned'
      is_language:
        value: next_start >= _root.fw_start and next_start <= _root.file_size
        doc: The word leads inside the package, from fw_start on; otherwise the table ends here.
      start:
        value: 'index == 0 ? _root.str_seg_offset : _root.language_table[index - 1].next_start'
        doc: The language's first byte; the first language begins at the string sign.
      size:
        value: next_start - start
        doc: lang_NNN.txt's count in extract.log, negative when the table goes back.
      body:
        pos: start
        size: 'size > 0 ? size : 0'
        type: string_segment
        if: is_language
        doc: The language's strings.
  string_segment:
    seq:
      - id: strings
        terminator: 0
        eos-error: false
        repeat: eos
        doc: Each string up to its zero byte, a line of lang_NNN.txt.
  image_entry:
    params:
      - id: index
        type: s4
    instances:
      table_offset:
        value: _root.image_table_offset + 4 * index
      entry_inside:
        value: table_offset + 4 <= _root.file_size
        doc: The table runs to the end of the package at most.
      descriptor_address:
        pos: table_offset
        type: u4
        if: entry_inside
        doc: Firmware address of the image's descriptor.
      descriptor_unsigned:
        value: (descriptor_address + _root.addr_delta) % 4294967296
        if: entry_inside
      descriptor_offset:
        value: 'descriptor_unsigned >= 2147483648 ? descriptor_unsigned - 4294967296 : descriptor_unsigned'
        if: entry_inside
      descriptor_inside:
        value: entry_inside and descriptor_offset >= 0 and descriptor_offset + 12 <= _root.file_size
        doc: The whole descriptor lies in the package.
      descriptor:
        pos: descriptor_offset
        type: image_descriptor
        if: descriptor_inside
      pixel_unsigned:
        value: (descriptor.pixel_address + _root.addr_delta) % 4294967296
        if: descriptor_inside
      data_offset:
        value: 'pixel_unsigned >= 2147483648 ? pixel_unsigned - 4294967296 : pixel_unsigned'
        if: descriptor_inside
        doc: Package offset of the pixel data, which runs up to the descriptor.
      is_image:
        value: descriptor_inside and data_offset >= 0 and data_offset <= descriptor_offset
        doc: Otherwise the table ends here.
      pixel_bytes:
        value: descriptor_offset - data_offset
        if: is_image
      pixels:
        pos: data_offset
        size: pixel_bytes
        if: is_image
        doc: The display's pixel data, converted by kelbo to imageNNN.lbm.
  image_descriptor:
    doc: The 12 bytes behind an image's pixel data.
    seq:
      - id: pixel_address
        type: u4
        doc: Firmware address of the first pixel byte.
      - id: width
        type: u2
      - id: height
        type: u2
      - id: depth
        type: u1
        doc: Bits per pixel.
      - id: rest
        size: 3
        doc: Not interpreted.
  font:
    params:
      - id: index
        type: s4
    instances:
      header_offset:
        value: _root.font_offsets[index]
      header:
        pos: header_offset
        type: font_header
      body:
        pos: header_offset
        size: header.total_length
        doc: font NNN.bin, the whole font from its header's first byte.
  font_header:
    doc: |
      A font's header: 40 bytes that begin with "$" (0x24), or, found only with kelbo's /old,
      36 bytes of the old layout that begin with a space (0x20) and lack font_magic.
    seq:
      - id: layout_tag
        type: u2
        valid:
          any-of: [0x24, 0x20]
        doc: 36 for the header of 40 bytes, 32 for the old one of 36.
      - id: sign_end
        contents: [0]
      - id: font_flags
        type: u1
        doc: Bit 0 set, a vector font ("Font is vector").
      - id: total_length
        type: u4
        valid:
          max: 0x7fff
        doc: The font's length from its header's first byte, the bytes copied to fontNNN.bin.
      - id: layout_check
        type: u4
        valid:
          expr: _ == layout_tag
        doc: 36 in a header of 40 bytes, 32 in an old one.
      - id: unused1
        size: 8
      - id: code_page
        type: u2
        doc: The font's code page.
      - id: unused2
        size: 10
      - id: stored_magic
        type: u4
        valid: 0x78563412
        if: not is_old
        doc: The bytes 12 34 56 78; the old layout has none.
      - id: font_len
        type: u2
        doc: Printed by kelbo as "Font len".
      - id: unused3
        size: 2
    instances:
      is_old:
        value: layout_tag == 0x20
      vector:
        value: (font_flags & 1) == 1
      font_magic:
        value: 'is_old ? 0x78563412 : stored_magic'
        doc: As kelbo takes it, the right value for an old header.
