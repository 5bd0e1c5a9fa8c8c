// The turntable player of the upload pages. embedSWF keeps the call of the older player
// pages but shows the frames itself: the hidden fields of the form "imageUpload" named 0, 1,
// 2, ... hold the JPEG frames in Base64; dragging the mouse across the picture turns the model.
// Without frame fields the picture named by vars.file is shown still.
var swfobject = {
	embedSWF: function (swf, id, width, height, version, express, vars, params) {
		function start() {
			var block = document.getElementById(id);
			if (!block) {
				return;
			}
			var frames = [];
			var form = document.forms["imageUpload"];
			for (var i = 0; form && form.elements[String(i)]; i++) {
				frames.push("data:image/jpeg;base64," + form.elements[String(i)].value);
			}
			if (frames.length == 0 && vars && vars.file) {
				frames.push(vars.file);
			}
			if (frames.length == 0) {
				return;
			}
			var picture = document.createElement("img");
			picture.width = parseInt(width, 10);
			picture.style.cursor = "ew-resize";
			picture.src = frames[0];
			block.appendChild(picture);
			var current = 0, grabbed = false, fromX = 0;
			picture.addEventListener("mousedown", function (e) {
				grabbed = true;
				fromX = e.clientX;
				e.preventDefault();
			});
			window.addEventListener("mouseup", function () { grabbed = false; });
			window.addEventListener("mousemove", function (e) {
				if (!grabbed) {
					return;
				}
				// A frame per 8 pixels of drag, either way round.
				var step = Math.trunc((e.clientX - fromX) / 8);
				if (step != 0) {
					fromX += step * 8;
					current = ((current + step) % frames.length + frames.length) % frames.length;
					picture.src = frames[current];
				}
			});
		}
		if (document.readyState == "loading") {
			document.addEventListener("DOMContentLoaded", start);
		} else {
			start();
		}
	}
};
