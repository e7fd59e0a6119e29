; Script-Fu procedures of the GIMP plug-in test: each loads a file, calls
; plug-in-zet-descreen as any script would, and saves what it got.

(define (zet-load path)
  (car (gimp-file-load RUN-NONINTERACTIVE path path)))

(define (zet-save image path)
  (let ((layer (car (gimp-image-get-active-layer image))))
    (gimp-file-save RUN-NONINTERACTIVE image layer path path)
    (gimp-image-delete image)))

; The whole layer.
(define (zet-descreen-file input output method resolution)
  (let* ((image (zet-load input))
         (layer (car (gimp-image-get-active-layer image))))
    (plug-in-zet-descreen RUN-NONINTERACTIVE image layer method resolution)
    (zet-save image output)))

; Only the rectangle x y width height is selected.
(define (zet-descreen-selection input output x y width height)
  (let* ((image (zet-load input))
         (layer (car (gimp-image-get-active-layer image))))
    (gimp-image-select-rectangle image CHANNEL-OP-REPLACE x y width height)
    (plug-in-zet-descreen RUN-NONINTERACTIVE image layer 0 0)
    (zet-save image output)))

; The image in another precision while it is descreened, 8-bit again to save.
(define (zet-descreen-at-precision input output precision)
  (let* ((image (zet-load input))
         (layer (car (gimp-image-get-active-layer image))))
    (gimp-image-convert-precision image precision)
    (plug-in-zet-descreen RUN-NONINTERACTIVE image layer 0 0)
    (gimp-image-convert-precision image PRECISION-U8-GAMMA)
    (zet-save image output)))

; An indexed image: the procedure must fail with its message.
(define (zet-descreen-indexed input)
  (let* ((image (zet-load input))
         (layer (car (gimp-image-get-active-layer image))))
    (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 FALSE FALSE "")
    (plug-in-zet-descreen RUN-NONINTERACTIVE image layer 0 0)))

; The rectangle x y width height selected at half strength.
(define (zet-descreen-half-selection input output x y width height)
  (let* ((image (zet-load input))
         (layer (car (gimp-image-get-active-layer image))))
    (gimp-image-select-rectangle image CHANNEL-OP-REPLACE x y width height)
    (gimp-context-set-foreground '(128 128 128))
    (gimp-drawable-edit-fill (car (gimp-image-get-selection image)) FILL-FOREGROUND)
    (plug-in-zet-descreen RUN-NONINTERACTIVE image layer 0 0)
    (zet-save image output)))
