# The start-up script (slot 0). Its first thread starts a second one, which shows itself as a
# full-screen fill (display kind 3) fading in and counts the frames in variable 100. The first
# thread then runs a flag handshake with it, waits up to ten seconds for A (green when pressed,
# red when not), lets the controller vibrate for a moment, reads script 363 into slot 1 in the
# background, calls into it and goes on there, where a chain load brings in script 364.
start:
  spawn 1, 0, fill
  = var[102] = word[7]           # the fill thread
  waitflag 0, 1000               # until the fill thread sets flag 1000
  clearflag 1000                 # the answer it waits for
  = var[101] = 1
  waitinputfor 600, 0x1000, 1    # A newly pressed, for 600 frames at most
  gotoinput 1, 0x1000, 1, pressed
  = word[47] = 0xA03030
  goto colour
pressed:
  = word[47] = 0x30A030
colour:
  copywords 0, var[102], 0, 1    # the fill takes the colour (word 47)
  vibrate 0, 200, 30             # motor speeds: variables 2301 and 2302
  wait 20
  vibrate 0, 0, 0
  loadscript 1, 363
  callslot 1, 1                  # label 1 of script 363; back here after it
  = var[105] = word[5] & 0xFFFF  # slot 0 again
  gotoslot 1, 0                  # label 0 of script 363

fill:
  = word[33] = 3                 # display kind: fill
  = word[47] = 0x3060A0          # its colour
  = word[34] = 0                 # its alpha
  = word[0] |= 0x20000000        # shown
  setflag 1000
  waitflag 1, 1000               # until the first thread clears it
frame:
  = var[100] += 1
  = word[34] += word[34] < 255
  yield
  goto frame
