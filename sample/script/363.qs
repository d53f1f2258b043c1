# The effect theatre (read into slot 1 and called at its first label): every effect handler and
# layer of the scene, one at a time, over the sample's pictures, with its name in auxiliary
# window 0. Right or down goes to the next, left or up back, A plays it again, B leaves.
#
# Effect slot 1 (variables 2420 to 2439) shows the lighthouse from the shore plainly at level 1;
# effect slot 0 (2400 to 2419) the light at dusk at level 2, through the handler on show. Texture
# slot 18 holds the woods: the mask of the mask blends and the tinted entries.
#
# Variable 10 is 16 while the theatre runs, variable 30 the number on show (the list below),
# variable 31 its state: 1 from the frame its play starts, 2 once it holds still (the end-to-end
# test counts frames from these), 0 between two. Variables 32 to 34 are a handler's progress
# plan: progress var[32] + n * var[33] for n = 0 to var[34], a frame each; variable 35 counts
# the frames of a play.
theatre:
  = var[10] = 16
  = var[30] = 0
  = var[31] = 0
  = var[40] = var[1851]          # entries 1 and 2's texture slots, lent to the passes
  = var[41] = var[1852]
  slotcreate 1, 1, 2048, 1024    # effect slot 1's picture
  slotcreate 1, 18, 2048, 1024   # the mask picture
  slotcreate 1, 34, 2048, 1024   # the streak pass measures its framed pictures by this slot
  slotcreate 1, 32, 512, 512     # the sprite sheet (flare, sprites, drift, motes): bank 1, entry 13
  imageload 32, 1, 13
  effectload 2, 7                # slot 1 (mask 2): the lighthouse from the shore
  effectload 1, 10               # slot 0 (mask 1): the light at dusk
  imageload 18, 0, 9             # the woods
  entryload 0, 1, 1              # Ada, for the entries and the queue
  partsload
  = var[2428] = 1                # slot 1 at level 1, plain, from the top left
  = var[2429] = 0
  = var[2431] = 0
  setflag 2401
  = var[2408] = 2                # slot 0 at level 2
  setflag 2400
  spawn 4, 1, names
  = var[21] = 0                  # the veil opens
  wait 17

show:
  call clear
  auxwindow 0
  gotoif 1, var[30] == 0, fx0
  gotoif 1, var[30] == 1, fx1
  gotoif 1, var[30] == 2, fx2
  gotoif 1, var[30] == 3, fx3
  gotoif 1, var[30] == 4, fx4
  gotoif 1, var[30] == 5, fx5
  gotoif 1, var[30] == 6, fx6
  gotoif 1, var[30] == 7, fx7
  gotoif 1, var[30] == 8, fx8
  gotoif 1, var[30] == 9, fx9
  gotoif 1, var[30] == 10, fx10
  gotoif 1, var[30] == 11, fx11
  gotoif 1, var[30] == 12, fx12
  gotoif 1, var[30] == 13, fx13
  gotoif 1, var[30] == 14, fx14
  gotoif 1, var[30] == 15, fx15
  gotoif 1, var[30] == 16, fx16
  gotoif 1, var[30] == 17, fx17
  gotoif 1, var[30] == 18, fx18
  gotoif 1, var[30] == 19, fx19
  gotoif 1, var[30] == 20, fx20
  gotoif 1, var[30] == 21, fx21
  gotoif 1, var[30] == 22, tinted
  gotoif 1, var[30] == 23, tintedb
  gotoif 1, var[30] == 24, blur
  gotoif 1, var[30] == 25, mosaic
  gotoif 1, var[30] == 26, flash
  gotoif 1, var[30] == 27, particles
  gotoif 1, var[30] == 28, walk
  gotoif 1, var[30] == 29, pass0
  gotoif 1, var[30] == 30, pass10
  gotoif 1, var[30] == 31, pass2
  gotoif 1, var[30] == 32, pass12
  gotoif 1, var[30] == 33, pass1
  gotoif 1, var[30] == 34, pass11
  gotoif 1, var[30] == 35, fielda
  gotoif 1, var[30] == 36, fieldb
  gotoif 1, var[30] == 37, drift
  gotoif 1, var[30] == 38, scroll
  gotoif 1, var[30] == 39, sprites
  gotoif 1, var[30] == 40, listb
  gotoif 1, var[30] == 41, kind0
  gotoif 1, var[30] == 42, kind1
  gotoif 1, var[30] == 43, kind3
  gotoif 1, var[30] == 44, added
  gotoif 1, var[30] == 45, scrollb
  gotoif 1, var[30] == 46, swaps
  = var[30] = 0                  # past the last: the first again
  goto show

# Items 0 to 21: effect slot 0 drawn by handler var[30] (variable 2411), its progress (2410)
# following the plan in variables 32 to 34.
fx0:
  auxwindow 2, 0
  = var[34] = 0
  goto handler
fx1:
  auxwindow 2, 1
  = var[33] = 8                  # alpha 0 to 128: half through
  = var[34] = 16
  goto handler
fx2:
  auxwindow 2, 2
  call stretched
  = var[33] = 4                  # copies every 16 pixels out to 48
  = var[34] = 12
  goto handler
fx3:
  auxwindow 2, 3
  call stretched
  = var[33] = 4
  = var[34] = 12
  goto handler
fx4:
  auxwindow 2, 4
  = var[33] = 8                  # the level of the blend against slot 18
  = var[34] = 16
  goto handler
fx5:
  auxwindow 2, 5
  = var[33] = 8
  = var[34] = 16
  goto handler
fx6:
  auxwindow 2, 6
  = var[33] = 8                  # the shade's level
  = var[34] = 16
  goto handler
fx7:
  auxwindow 2, 7
  = var[33] = 8
  = var[34] = 16
  goto handler
fx8:
  auxwindow 2, 8
  = var[2412] = 2000             # each cell turned by this
  = var[33] = 12                 # alpha up to 192
  = var[34] = 16
  goto handler
fx9:
  auxwindow 2, 9
  call strips
  goto handler
fx10:
  auxwindow 2, 10
  call strips
  goto handler
fx11:
  auxwindow 2, 11
  call strips
  goto handler
fx12:
  auxwindow 2, 12
  call strips
  goto handler
fx13:
  auxwindow 2, 13
  call strips
  goto handler
fx14:
  auxwindow 2, 14
  call strips
  goto handler
fx15:
  auxwindow 2, 15
  call strips
  goto handler
fx16:
  auxwindow 2, 16
  call strips
  goto handler
fx17:
  auxwindow 2, 17
  = var[33] = 10                 # the box grows to 200 of its 335
  = var[34] = 20
  goto handler
fx18:
  auxwindow 2, 18
  call turned
  = var[34] = 0
  goto handler
fx19:
  auxwindow 2, 19
  call turned
  = var[33] = 12                 # alpha up to 192
  = var[34] = 16
  goto handler
fx20:
  auxwindow 2, 20
  = var[32] = 0 - 1              # progress -1 builds the shards, then it counts the frames
  = var[33] = 1
  = var[34] = 60
  goto handler
fx21:
  auxwindow 2, 21
  wavelist 0                     # list A: all four edges, 8 pixels, phase 0, speed 1024, step 2048
  wavelist 1, 15, 8, 0, 1024, 2048
  = var[33] = 32                 # alpha up to 256
  = var[34] = 8
  goto handler

handler:
  = var[2411] = var[30]
  call begin
handler_frame:
  = var[2410] = var[32] + var[35] * var[33]
  call step
  gotoif 1, var[35] <= var[34], handler_frame
  goto held

stretched:                       # view mode 3 from the corners (0, 0) to (1280, 720)
  = var[2409] = 3
  = var[2405] = 1280
  = var[2406] = 720
  return
strips:                          # 40 steps: the strips stand half open
  = var[33] = 1
  = var[34] = 40
  return
turned:                          # about the middle, at 80 %, turned by 3000
  = var[2400] = 640
  = var[2401] = 360
  = var[2402] = 640
  = var[2403] = 360
  = var[2404] = 800
  = var[2405] = 1280
  = var[2406] = 720
  = var[2412] = 3000
  return

# Items 22 and 23: Ada by the tinted kinds (4, 5), drawn against slot 18, her fade word (2614)
# from 0 to 256.
tinted:
  auxwindow 2, 22
  = var[2615] = 4
  goto entry
tintedb:
  auxwindow 2, 23
  = var[2615] = 5
entry:
  clearflag 2400
  setflag 2410
  call begin
entry_frame:
  = var[2614] = var[35] * 16
  call step
  gotoif 1, var[35] <= 16, entry_frame
  goto held

blur:                            # item 24: passes of blur after the last level (2359)
  auxwindow 2, 24
  call begin
blur_frame:
  = var[2359] = var[35] / 4
  call step
  gotoif 1, var[35] <= 16, blur_frame
  goto held

mosaic:                          # item 25: the mosaic's block after the last level (2358), 2 to 12
  auxwindow 2, 25
  call begin
mosaic_frame:
  = var[2358] = 2 + var[35] / 2
  call step
  gotoif 1, var[35] <= 20, mosaic_frame
  goto held

flash:                           # item 26: the flash and flare at level 30 (3010 to 3017)
  auxwindow 2, 26
  = var[3010] = 900              # the light point
  = var[3011] = 200
  = var[3012] = 300              # the ring's point
  = var[3013] = 560
  = var[3015] = 0xFFC080         # the ghosts' and the ring's colour
  = var[3016] = 200              # the layer's alpha
  = var[3017] = 30
  call begin
flash_frame:
  = var[3014] = 500 - var[35] * 25   # the white flash fades from strength 500 to 0
  call step
  gotoif 1, var[35] <= 20, flash_frame
  goto held

particles:                       # item 27: the particle burst, full strength
  auxwindow 2, 27
  call begin
  burst 256
  goto held

walk:                            # item 28: Ada walks in by the command queue of entry 0
  auxwindow 2, 28
  clearflag 2400
  setflag 2410
  = var[2600] = 0 - 200
  queue 0
  queue 1, 1, walkin
  call begin
  queue 2, 1                     # steps the queue a frame a turn until it is done
  goto held
walkin:                          # kind 7 (x, y, opacity, scale, frames), then kind 0 ends
  .le16 7, 330, 700, 256, 1000, 90, 0

# Items 29 to 34: the timed passes. Entry pair slot 0 plays entry 2 (entry 1 of the
# variables, 2620 to 2639) with entry 3 as its second picture; their texture slots (1851, 1852)
# are the two effect slots' pictures. The pass is the entry's handler kind (2635), its frame the
# fade word (2634), counted from 0 to var[34] a frame each; opacity 256 (2627), level 20 (2630).
pass0:
  auxwindow 2, 29
  = var[2635] = 0
  = var[34] = 150
  goto pass
pass10:
  auxwindow 2, 30
  = var[2635] = 10
  = var[34] = 155
  goto pass
pass2:
  auxwindow 2, 31
  = var[2635] = 2
  = var[34] = 100
  goto pass
pass12:
  auxwindow 2, 32
  = var[2635] = 12
  = var[34] = 100
  goto pass
pass1:
  auxwindow 2, 33
  = var[2635] = 1
  = var[34] = 80
  goto pass
pass11:
  auxwindow 2, 34
  = var[2635] = 11
  = var[34] = 90
pass:
  = var[1851] = 0
  = var[1852] = 1
  = var[2627] = 256
  = var[2630] = 20
  entrypair 0, 2, 3
  call begin
pass_frame:
  = var[2634] = var[35]
  call step
  gotoif 1, var[35] <= var[34], pass_frame
  goto held

fielda:                          # item 35: point field A, set 0 (3110 to 3122), 600 streaks
  auxwindow 2, 35
  = var[3110] = 0xC0E0FF         # colour
  = var[3113] = 1024             # strength (the alpha stops at 255)
  = var[3114] = 0                # tilt
  = var[3115] = 16384            # speed: 16 depth units a frame
  = var[3116] = 0                # depth offset
  = var[3117] = 1000             # fade distance
  = var[3118] = 0                # screen angle
  = var[3119] = 2000             # far clip
  = var[3120] = 30               # both parts at level 30
  = var[3121] = 30
  = var[3122] = 0                # split depth
  = var[3112] = 600              # the count last: it switches the set on
  call begin
  goto moving
fieldb:                          # item 36: point field B, set 0 (3136 to 3146), 300 sprites
  auxwindow 2, 36
  = var[3137] = 0                # tilt
  = var[3138] = 255              # strength
  = var[3139] = 8192             # speed
  = var[3140] = 0                # depth offset
  = var[3141] = 1000             # fade distance
  = var[3142] = 0                # screen angle
  = var[3143] = 2000             # far clip
  = var[3144] = 30               # both parts at level 30
  = var[3145] = 30
  = var[3146] = 0                # split depth
  = var[3136] = 300              # the count last
  call begin
  goto moving
drift:                           # item 37: 300 drifting sprites at alpha 160, both sets at level 30
  auxwindow 2, 37
  = var[3184] = 30
  = var[3185] = 30
  = var[3182] = 300
  = var[3183] = 160
  call begin
  goto moving
moving:                          # the moving layers hold still only in the script: 60 frames in
  call step
  gotoif 1, var[35] < 60, moving
  goto held

scroll:                          # item 38: scroll layer 0 (3030 to 3049), the shore's sky
  auxwindow 2, 38
  scrolllayer 0, 1, 2, 2         # one texture: mask 2 is index 1, variable 1801 (effect slot 1's)
  = var[3032] = 0                # source y, width, height
  = var[3033] = 640
  = var[3034] = 180
  = var[3035] = 0                # destination: the top 360 rows, doubled
  = var[3036] = 0
  = var[3037] = 1280
  = var[3038] = 360
  = var[3039] = 224              # alpha
  = var[3040] = 3                # level 3, over both effect slots
  call begin
scroll_frame:
  = var[3031] = var[35] * 8      # the source slides right 8 pixels a frame
  call step
  gotoif 1, var[35] <= 80, scroll_frame
  goto held

sprites:                         # item 39: sprite objects 0 and 1 (2900 to 2919), cells of slot 32
  auxwindow 2, 39
  = var[2900] = 400
  = var[2901] = 200
  = var[2903] = 2000             # twice as wide
  = var[2904] = 1000
  = var[2905] = 200
  = var[2906] = 0
  = var[2907] = 30
  = var[2910] = 880
  = var[2911] = 500
  = var[2913] = 1000
  = var[2914] = 3000             # three times as high
  = var[2915] = 160
  = var[2916] = 1                # the leaf and the moth
  = var[2917] = 30
  call begin
sprites_frame:
  = var[2902] = var[35] * 512    # both turn, object 1 the other way
  = var[2912] = 0 - var[35] * 512
  call step
  gotoif 1, var[35] <= 32, sprites_frame
  goto held

listb:                           # item 40: list B filled beside list A; handler 21 draws list A
  auxwindow 2, 40
  wavelist 2                     # list B: cleared, two waves added, the first set anew
  wavelist 3, 15, 8, 0, 1024, 2048
  wavelist 3, 4, 4, 0, 512, 4096
  wavelist 5, 0, 1, 12, 0, 768, 3072
  wavelist 0                     # list A: one wave, its record set anew (record 0 of six words)
  wavelist 1, 8, 4, 0, 512, 2048
  wavelist 4, 0, 12, 16, 16384, 1536, 1024
  = var[33] = 32
  = var[34] = 8
  = var[2411] = 21
  call begin
listb_frame:
  = var[2410] = var[35] * var[33]
  call step
  gotoif 1, var[35] <= var[34], listb_frame
  goto held

# Items 41 to 43: Ada by the main kinds with the extra layer (kind 0, texture slot 28 over her
# while variable 2863 has her bit), the faded main kind (1) and the faded plain kind (3), her fade
# word (2614) from 0 to 256.
kind0:
  auxwindow 2, 41
  slotcreate 1, 28, 256, 256     # the extra layer: a translucent gold square
  slotfill 28, 255, 200, 64, 96
  = var[2863] = 1                # entry 0's bit
  = var[2861] = 330              # the layer's anchor and scale (thousandths)
  = var[2862] = 380
  = var[2864] = 1000
  = var[2615] = 0
  goto entry
kind1:
  auxwindow 2, 42
  = var[2615] = 1
  goto entry
kind3:
  auxwindow 2, 43
  = var[2615] = 3
  goto entry

added:                           # item 44: Ada's queue built command by command (queue 5)
  auxwindow 2, 44
  clearflag 2400
  setflag 2410
  = var[2600] = 1300
  = var[2607] = 0
  queue 0
  queue 5, 1, 2, 1000, 700, 0, 0, 0     # placed on the right (x, y),
  queue 5, 1, 5, 30, 0, 0, 0, 0         # faded in over 30 frames,
  queue 5, 1, 1, 700, 700, 40, 0, 0     # and walks left over 40 (x, y, frames)
  call begin
  queue 2, 1
  goto held

scrollb:                         # item 45: scroll layer 2, the second kind, over Ada's sheet
  auxwindow 2, 45
  scrolllayer 2, 1, 1, 1         # one texture: entry mask 1 is index 0, variable 1850 (slot 10)
  = var[3072] = 0                # source y, width, height: a band of her sheet
  = var[3073] = 256
  = var[3074] = 128
  = var[3075] = 0                # destination: the lower half, stretched
  = var[3076] = 360
  = var[3077] = 1280
  = var[3078] = 360
  = var[3079] = 200              # alpha
  = var[3080] = 3                # level 3
  = var[3081] = 512              # the picture's height (the second kind's are 1280 wide)
  call begin
scrollb_frame:
  = var[3071] = var[35] * 4      # the source slides right 4 pixels a frame
  call step
  gotoif 1, var[35] <= 64, scrollb_frame
  goto held

swaps:                           # item 46: the two slots swapped and back, the dusk copied to
  auxwindow 2, 46                # slot 1, and slot 0's second picture joined by the selector
  effectswap 1, 2
  effectswap 1, 2
  entryswap 1, 2
  entryswap 1, 2
  effectcopy 1, 2                # slot 1 shows the dusk too (its picture word with it)
  selector 0, 2, 2, 0            # slot 0's second picture: slot 1's (placement 0)
  = var[2428] = 3                # slot 1 over both, half transparent by the fade handler
  = var[2431] = 1
  = var[2430] = 128
  = var[2409] = 2                # slot 0 zoomed to 80 % about the middle
  = var[2400] = 640
  = var[2401] = 360
  = var[2404] = 800
  call begin
  goto held

# The common pieces.
begin:                           # the name comes up; the play starts
  auxrun 5
  = var[35] = 0
  = var[31] = 1
  return
step:
  = var[35] += 1
  yield
  return

held:
  = var[31] = 2
  waitinput 0x300F, 1            # A, B or a direction
  gotoinput 1, 0x2000, 1, leave
  gotoinput 1, 0x000A, 1, next
  gotoinput 1, 0x0005, 1, back
  goto again
next:
  = var[30] += 1
  goto again
back:
  gotoif 1, var[30] == 0, last
  = var[30] -= 1
  goto again
last:
  = var[30] = 46
again:
  = var[31] = 0
  auxrun 4                       # the name goes
  goto show

leave:
  = var[31] = 0
  auxrun 4
  = var[21] = 255
  wait 17
  call clear
  clearflag 2400
  clearflag 2401
  group 4, 0                     # the names' thread ends
  = var[10] = 0
  return

clear:                           # every layer of the theatre back at rest
  = var[2400] = 0
  = var[2401] = 0
  = var[2402] = 0
  = var[2403] = 0
  = var[2404] = 0
  = var[2405] = 0
  = var[2406] = 0
  = var[2409] = 0
  = var[2410] = 0
  = var[2411] = 0
  = var[2412] = 0
  = var[32] = 0
  = var[33] = 0
  = var[34] = 0
  = var[2359] = 0
  = var[2358] = 0
  = var[3016] = 0
  = var[2614] = 0
  = var[2615] = 2
  = var[2600] = 330
  = var[2601] = 700
  = var[2607] = 256
  = var[2605] = 1000
  = var[2606] = 1000
  = var[3178] = 0                # no entry pair
  = var[2627] = 0
  = var[2634] = 0
  = var[2635] = 0
  = var[1851] = var[40]
  = var[1852] = var[41]
  = var[3112] = 0                # the point fields, the drift and the scroll layer off
  = var[3136] = 0
  = var[3183] = 0
  = var[3182] = 0
  = var[3030] = 0
  = var[2905] = 0                # and the sprite objects
  = var[2915] = 0
  = var[2902] = 0
  = var[2912] = 0
  = var[2863] = 0                # no extra layer
  = var[3070] = 0                # the second kind's scroll layer off
  = var[3081] = 0
  = var[2580] = 0                # no second picture
  = var[2428] = 1
  = var[2430] = 0
  = var[2431] = 0
  gotoif 1, var[2427] == 7, clear_shore
  effectload 2, 7                # slot 1's own picture again after the copy
clear_shore:
  burst 0
  wavelist 0
  wavelist 2
  queue 0
  clearflag 2410
  setflag 2400
  return

names:                           # the auxiliary windows' thread
  = word[33] = 4
  = word[0] |= 0x20000000
names_frame:
  yield
  goto names_frame

.msg "Handler 0: plain"
.msg "Handler 1: fade"
.msg "Handler 2: echo out"
.msg "Handler 3: echo in"
.msg "Handler 4: mask blend"
.msg "Handler 5: mask blend, second kind"
.msg "Handler 6: shade"
.msg "Handler 7: shade, second kind"
.msg "Handler 8: rotated grid"
.msg "Handler 9: column strips"
.msg "Handler 10: column strips from the right"
.msg "Handler 11: row strips"
.msg "Handler 12: row strips from the bottom"
.msg "Handler 13: columns from the edges"
.msg "Handler 14: columns from the centre"
.msg "Handler 15: rows from the edges"
.msg "Handler 16: rows from the centre"
.msg "Handler 17: soft box"
.msg "Handler 18: transform"
.msg "Handler 19: transform, translucent"
.msg "Handler 20: shatter"
.msg "Handler 21: wave list"
.msg "Entry kind 4: tinted"
.msg "Entry kind 5: tinted, faded"
.msg "Blur"
.msg "Mosaic"
.msg "Flash and flare"
.msg "Particle burst"
.msg "Command queue: Ada walks in"
.msg "Framed cut-in (pass 0)"
.msg "Framed cut-in, three pieces (pass 10)"
.msg "Zoom-out (pass 2)"
.msg "Zoom-out, three pieces (pass 12)"
.msg "Streak (pass 1)"
.msg "Typewriter (pass 11)"
.msg "Point field A"
.msg "Point field B"
.msg "Drifting sprites"
.msg "Scroll layer"
.msg "Sprite objects"
.msg "Wave list B beside list A"
.msg "Entry kind 0: main, extra layer"
.msg "Entry kind 1: main, faded"
.msg "Entry kind 3: plain, faded"
.msg "Command queue, added one by one"
.msg "Scroll layer, second kind"
.msg "Swap, copy and selector"
