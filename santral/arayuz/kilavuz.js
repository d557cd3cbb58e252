// The built-in manual, shown in a wide box.
import { el, kutuAc } from './kabuk.js';

const BOLUMLER = [
  ['K.V.X. nedir?', [
    'K.V.X. (Kovaxa), küçük bir ofis ya da ev için telefon santralidir. Android telefonlar yerel ağ üzerinden santrale bağlanır ve her biri dört haneli bir dahili numara alır (ör. 1001). Dahililer birbirini ücretsiz arar; dışarıya yapılan ve dışarıdan gelen aramalar, SIM kartları takılı olan ana telefon üzerinden geçer.',
    'Santral bu bilgisayarda arka planda çalışır. Bu pencere yalnızca santrali yönetmek içindir: pencereyi kapatmak santrali durdurmaz, telefonlar çalmaya ve görüşmeler sürmeye devam eder. Pencereyi yeniden açmak için Başlat menüsündeki Kovaxa kısayolunu ya da saatin yanındaki simgeyi kullanın.',
    'Alttaki durum çubuğu santralin cevap verip vermediğini ve ana telefonun bağlı olup olmadığını gösterir. Kırmızı ışık santralin cevap vermediğini, gri ışık ana telefonun bağlı olmadığını, yeşil ışık her şeyin hazır olduğunu bildirir.',
  ]],
  ['Kurulum, güncelleme ve kaldırma', [
    'Program yönetici izni istemeden yalnızca sizin kullanıcınız için kurulur. İndirdiğiniz programı çift tıklayıp açtığınızda kurmak isteyip istemediğiniz sorulur; kurulum programı kendi klasörüne kopyalar, Başlat menüsüne bir kısayol ekler ve bilgisayar açılınca santralin pencere açmadan başlamasını sağlar.',
    'Güncellemek için yeni sürümü aynı şekilde çalıştırıp kurmayı onaylayın. Kurulum çalışan santrali kendisi durdurur ve programı yenisiyle değiştirir. Ayarlarınız, cihazlarınız, kayıtlarınız ve sesli mesajlarınız olduğu gibi kalır. Güncelleme sırasında süren görüşmeler kesilir; bu yüzden sakin bir saati seçin.',
    'Kaldırmak için Windows Ayarları → Uygulamalar bölümünde Kovaxa (K.V.X.) girişini seçin. Kaldırma santrali durdurur ve programı siler. Telefonlardaki K.V.X. uygulaması santrale bir daha bağlanamaz.',
  ]],
  ['Telefon ekleme', [
    'Cihazlar sayfasında "Cihaz ekle (QR)" düğmesine basın. Açılan kutuda bir QR kodu ve 16 harflik bir eşleşme kodu görünür. Telefonda K.V.X. uygulamasını açıp QR kodunu okutun; kamera kullanılamıyorsa kodu elle yazabilirsiniz. Telefon bilgisayarla aynı Wi-Fi ağında olmalıdır. Bilgisayarda Tailscale varsa "Tailscale ağı" ya da "İkisi beraber" sekmesiyle ofis dışındaki telefonları da ekleyebilirsiniz.',
    'Kod 5 dakika geçerlidir ve yalnız bir kez kullanılabilir. Süre dolarsa kutuyu kapatıp yeniden açın; her açılışta yeni bir kod alınır.',
    'Telefon bağlanınca Cihazlar sayfasında "Onay bekleyen telefonlar" altında görünür. Telefonun ekranındaki sözcüklerle bu sayfadaki sözcükleri karşılaştırın. Sözcükler aynıysa "Sözcükler aynı, onayla" düğmesiyle telefona bir dahili numara, bir ad ve bir rol verin. Sözcükler farklıysa araya başka biri girmiş olabilir: telefonu reddedin ve eşleşmeyi yeniden başlatın.',
    'SIM kartları takılı olan telefonu "Ana telefon (SIM\'li)" rolüyle onaylayın; santralde tek bir ana telefon olabilir ve önerilen numarası 1000\'dir. Diğer telefonlar "Şube" olur. Bir telefonu santralden çıkarmak için Cihazlar sayfasında "İptal et" düğmesini kullanın; telefonun bağlantısı hemen kesilir.',
  ]],
  ['Arama yapma', [
    'İç arama için dahilinin dört haneli numarasını arayın (ör. 1003). Karşı telefon çalar; açtığında görüşme başlar.',
    'Dış arama için numarayı her zamanki gibi, başında 0 ile ya da +90 ile yazın. Arama ana telefonun SIM hattı üzerinden çıkar; bunun için ana telefonun bağlı olması gerekir. Santralde aynı anda yalnızca bir dış görüşme olabilir. Bir dahilinin dışarıyı arayıp arayamayacağı, hangi hatları kullanabileceği, yurt dışını ya da 0900\'lü ve kısa numaraları (ör. 444\'lü numaralar) arayıp arayamayacağı Cihazlar sayfasındaki "Ayarlar" kutusunda belirlenir. Günlük dış arama sınırı dolunca yeni dış aramalar reddedilir.',
    'Acil numara 112, dış arama izni olan her dahiliden ana telefon üzerinden aranabilir. 155, 156 ve 110 gibi kısa numaralar için ayrıca "0900\'lü ve kısa numaraları arayabilir" izni gerekir. Santral ya da ana telefon çalışmıyorsa veya günlük sınır dolduysa acil aramayı doğrudan bir cep telefonunun kendi arama uygulamasından yapın.',
  ]],
  ['Gelen aramalar', [
    'Bir SIM hattına gelen arama, o hattın çalma sırasına göre çalar. Hat yönlendirme sayfasında her hat için adımlar tanımlayabilirsiniz: ilk adımdaki cihazlar belirtilen saniye boyunca çalar, cevap yoksa sonraki adıma geçilir. Adım tanımlamazsanız bütün cihazlar birlikte çalar. Kimse açmazsa arayan sesli mesaja düşer; sesli mesajlar "Sesli mesajlar" sayfasında dinlenir.',
    'Karşılama sayfasında bir hat için karşılamayı açarsanız arayan önce sizin yüklediğiniz karşılama sesini duyar, sonra tuş menüsünden seçim yapar: her tuşa (1-9 ve 0) bir dahili ya da yapay zekâ atayabilirsiniz. İsterseniz arayanın dört haneli dahili numarayı doğrudan tuşlamasına da izin verebilirsiniz. Mesai saatleri dışında arayan mesai dışı mesajını duyar; mesajın içindeki saatler "sesli sayılar" dosyalarından söylenir.',
    'Hat yönlendirme sayfasındaki "Hattı kimler kullanabilir" seçimiyle bir hattı yalnızca seçtiğiniz cihazlara açabilirsiniz; seçilmeyen cihazlar o hattan dışarıyı arayamaz.',
    'Sesli mesaj karşılamasını kaydetmek için herhangi bir dahiliden *99\'u arayın, bip sesinden sonra mesajınızı söyleyip kapatın. Bu kayıt, sesli mesaja düşen her arayana bip sesinden önce çalınır.',
  ]],
  ['Görüşme sırasında', [
    'Görüşmeyi bekletmek için telefondaki bekletme düğmesini kullanın; karşı taraf bekletme müziğini duyar. Aktarmak için başka bir dahiliyi seçin: doğrudan aktarmada görüşme hemen o dahiliye geçer; danışarak aktarmada önce dahiliyle konuşur, sonra görüşmeyi ona bırakırsınız.',
    'Bekleme yerleri 71, 72 ve 73\'tür. Görüşmeyi bu numaralardan birine aktarırsanız arayan orada müzik dinleyerek bekler; herhangi bir dahili aynı numarayı arayarak görüşmeyi alır. Bekleme yerinde belirli bir süre kalan görüşme bütün cihazları çaldırır, yine açılmazsa sesli mesaja düşer. Bu süreler Bekletme müziği sayfasında ayarlanır.',
    'Üç kişilik görüşme için süren görüşmeye üçüncü kişiyi katabilirsiniz. Daha kalabalık görüşmeler için 81, 82 ve 83 numaralı odaları kullanın: odanın numarasını arayan herkes aynı görüşmeye katılır; her giriş ve çıkışta kısa bir bip duyulur.',
  ]],
  ['SMS ve doğrulama kodları', [
    'SIM hatlarına gelen SMS\'ler ana telefonda toplanır. Hat yönlendirme sayfasında her hat için SMS\'lerin hangi dahililere iletileceğini seçebilirsiniz. Bankaların ve sitelerin gönderdiği doğrulama kodu SMS\'leri ayrıca seçilen dahililere iletilir; böylece ana telefon başka bir odadayken de kodu görebilirsiniz.',
    'SMS izni olan dahililer ana telefonun hattı üzerinden SMS gönderebilir. Günlük SMS sınırı aşılınca yeni SMS gönderilmez. Acil numaraya SMS gönderilemez.',
  ]],
  ['Yapay zekâ', [
    'Yapay zekâ iki şekilde kullanılabilir. Birincisi, bilgisayarınızdaki bir yapay zekâ asistanı (MCP destekleyen bir asistan) santrali sizin adınıza yönetebilir: durumu okur, ayarları değiştirir, izin verdiğiniz hatlardan arama başlatır. Bağlantı bilgileri Yapay zekâ sayfasındadır; orada her asistana kendi anahtarını oluşturur, işiniz bitince iptal edersiniz. Asistan yalnızca bu bilgisayardan bağlanabilir, yeni telefonları onaylayamaz ve yaptığı her işlem Güvenlik sayfasındaki denetim kaydında görünür.',
    'İkincisi, sesli yapay zekâ ajanı gelen aramaları karşılayabilir ya da sizin için arama yapabilir. Karşılama menüsünde bir tuşa "Yapay zekâ" atarsanız o tuşa basan arayan ajana bağlanır. Ajanın hangi hatlardan arama yapabileceğini Hat yönlendirme sayfasında, sağlayıcıyı, hattı ve talimatı Yapay zekâ sayfasında seçersiniz.',
    'Ajanın söyleyeceklerini ve yapacaklarını talimat metni belirler: şirketinizi, çalışma saatlerinizi ve arayana neyi söyleyip neyi söylemeyeceğini açıkça yazın. Yapay zekâ ile yapılan görüşmelerin de karşı tarafa bildirilmesi gerektiğini unutmayın.',
  ]],
  ['Kayıt, kayıt bildirimi ve güvenlik', [
    'Kayıtlar sayfasından görüşme kaydını açabilir, yalnızca iç görüşmelerin ya da belirli hatların kaydedilmesini seçebilir ve kayıtların yazılacağı klasörü belirleyebilirsiniz. Kayıtlar aynı sayfada listelenir ve dinlenir.',
    'Görüşmeyi kaydediyorsanız karşı tarafı bilgilendirmeniz yasal bir yükümlülüktür. Karşılama sayfasında bir "kayıt bildirimi" sesi yüklerseniz kayıt açıkken arayanlar bu bildirimi duyar.',
    'Telefonlarla santral arasındaki ses ve komutlar AES-256 ile şifrelenir. Yeni bir telefon ancak sizin onayınızla katılır; eşleşme kodu tek kullanımlıktır ve 5 dakikada geçersiz olur. Bu pencere yalnız santralin çalıştığı bilgisayardan açılır. Ayrıntılar Güvenlik sayfasındadır. Kaybolan ya da çalınan bir telefonu hemen Cihazlar sayfasından iptal edin.',
  ]],
];

export function kilavuzAc() {
  kutuAc({
    baslik: 'Kullanım kılavuzu',
    genis: true,
    govde: el('div', { sinif: 'kilavuz' },
      el('nav', { 'aria-label': 'Kılavuz bölümleri' }, el('ol', null, BOLUMLER.map(([b], i) => el('li', null, el('a', { href: '#kilavuz-' + i, onclick: (e) => {
        e.preventDefault();
        document.getElementById('kilavuz-' + i).scrollIntoView();
      } }, b))))),
      BOLUMLER.map(([b, paragraflar], i) => el('section', null, el('h3', { id: 'kilavuz-' + i, tabindex: '-1' }, b), paragraflar.map((p) => el('p', null, p))))),
    dugmeler: [{ metin: 'Kapat' }],
  });
}
