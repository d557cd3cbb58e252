// The computer's phone audio processors: the microphone cut into 20 ms frames of 16-bit
// samples, and the speaker playing received frames from a short queue.
const CERCEVE = 320;        // samples in 20 ms at 16 kHz
const KUYRUK_EN_COK = 10;   // 200 ms
const BASLAMA = 3;          // 60 ms queued before playing starts
const PENCERE = 50;         // frames (1 s) over which the queue's lowest depth is watched

class Mikrofon extends AudioWorkletProcessor {
  constructor() {
    super();
    this.cerceve = new Int16Array(CERCEVE);
    this.n = 0;
  }

  process(girisler) {
    const kanal = girisler[0] && girisler[0][0];
    if (!kanal) return true;
    for (let i = 0; i < kanal.length; i++) {
      let x = kanal[i];
      if (x > 1) x = 1;
      else if (x < -1) x = -1;
      else if (x !== x) x = 0;
      this.cerceve[this.n++] = x < 0 ? x * 32768 : x * 32767;
      if (this.n === CERCEVE) {
        this.port.postMessage(this.cerceve, [this.cerceve.buffer]);
        this.cerceve = new Int16Array(CERCEVE);
        this.n = 0;
      }
    }
    return true;
  }
}

class Hoparlor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.kuyruk = [];
    this.calan = null;  // the frame being played and the place in it
    this.yer = 0;
    this.caliyor = false;
    // The queue's lowest depth over the last PENCERE frames: frames never needed to ride
    // out a gap only add delay, so all but one of them are dropped once per window.
    this.enAz = Infinity;
    this.sayac = 0;
    this.port.onmessage = (e) => {
      if (e.data === 'sifirla') {
        this.kuyruk = [];
        this.calan = null;
        this.caliyor = false;
        this.enAz = Infinity;
        this.sayac = 0;
        return;
      }
      if (!(e.data instanceof Int16Array)) return;
      this.kuyruk.push(e.data);
      if (this.kuyruk.length > KUYRUK_EN_COK) this.kuyruk.shift();
    };
  }

  bosalt() {
    this.enAz = Math.min(this.enAz, this.kuyruk.length);
    if (++this.sayac < PENCERE) return;
    if (this.enAz > 1) this.kuyruk.splice(0, this.enAz - 1);
    this.enAz = Infinity;
    this.sayac = 0;
  }

  process(_girisler, cikislar) {
    const cikis = cikislar[0][0];
    if (!cikis) return true;
    for (let i = 0; i < cikis.length; i++) {
      if (!this.caliyor) {
        if (this.kuyruk.length < BASLAMA) {
          cikis.fill(0, i);
          break;
        }
        this.caliyor = true;
      }
      if (!this.calan) {
        this.calan = this.kuyruk.shift();
        this.yer = 0;
        if (!this.calan) {
          this.caliyor = false;
          this.enAz = Infinity;
          this.sayac = 0;
          cikis.fill(0, i);
          break;
        }
        this.bosalt();
      }
      cikis[i] = this.calan[this.yer++] / 32768;
      if (this.yer >= this.calan.length) this.calan = null;
    }
    for (let k = 1; k < cikislar[0].length; k++) cikislar[0][k].set(cikis);
    return true;
  }
}

registerProcessor('mikrofon', Mikrofon);
registerProcessor('hoparlor', Hoparlor);
