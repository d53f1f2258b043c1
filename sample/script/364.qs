# The options screen (read into slot 3 and called at its first label), from the title menu's
# Options and the cursor menu's Options: the rows of the settings, edited by the pad, applied at
# once, written to the storage device when the screen closes.
#
# Up and down choose a row (the voices' switch grid walks its three lines), left and right change
# it (the volumes while held), A accepts the value or flips a switch; moving off a row or B puts
# back the row's last accepted value. B closes the screen. BACK closes it too, putting back the
# voices' switches as they were when it opened (and each row its accepted value). Opened from a
# page, START closes it too and play goes on with auto-advance on.
#
# The screen is drawn by the display thread of kind 9 in slot 0 while variable 1904 is not 0;
# its sheet goes into texture slot 33 (bank 0, entry 15) and the backdrop's into slot 34 (entry
# 14) before it shows. Variable 10 is 20 while the screen takes input; variable 50 holds the part
# it was opened over, 51 is 1 when START closed it. Music 00, which loops, plays while it is open.
options:
  setflag 1286                   # B is the screen's, not the window's
  = var[50] = var[10]
  = var[51] = 0
  imageload 33, 0, 15
  imageload 34, 0, 14
  options 0                      # the values in force are the accepted ones
  music 0, 0                     # the screen's own music, looping, to hear the volumes by
  = var[1903] = 0
  = var[1904] = 256
options_in:
  = var[1903] += 2
  yield
  gotoif 1, var[1903] < 64, options_in
  = var[10] = 20
options_input:
  yield
  options 1                      # one frame of the pad: the row, its value, A or B
  options 3                      # the voice volume's copy, read by the sound update
  gotoif 1, pressed & 0x2000, options_close
  gotoif 1, pressed & 0x0020, options_cancel
  gotoif 1, ((pressed & 0x0010) == 0) | (var[50] == 10), options_input
  = var[51] = 1
  goto options_close
options_cancel:
  options 2                      # the switches as at the opening, each row its accepted value
options_close:
  # B's input step has already put back a value that was not accepted; START takes the screen as
  # it stands.
  options 3
  save 13                        # the settings into the system block, the file to the device
  save 12
  save 10
  musicstop
  = var[1903] = 1000
options_out:
  = var[1903] += 2
  yield
  gotoif 1, var[1903] < 1048, options_out
  = var[1904] = 0
  = var[1903] = 0
  = var[10] = var[50]
  clearflag 1286
  gotoif 1, var[51] == 0, options_done
  # Auto-advance is bit 4 of the text mode word; `msgmode 4` would ask for the skip row's mode
  # instead, so the word is written as it stands.
  = mem[0x826FCA54, 0] = 4
options_done:
  return
